# bash completion for vorbix: its options, the conversion modes, directories
# after -o, and file names everywhere else.
_vorbix() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -c|--convert)
      COMPREPLY=($(compgen -W 'sentence replace proper lower upper' -- "$cur"))
      return ;;
    -o|--output-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --rules)
      COMPREPLY=($(compgen -W 'classic modern' -- "$cur"))
      return ;;
    --encoding)
      COMPREPLY=($(compgen -W 'ascii utf-8 latin-1 cp1252 cp437 cp850 cp863' -- "$cur"))
      return ;;
    -s|--search|-r|--replace|--threads)
      return ;;
  esac
  case $cur in
    --convert=*)
      COMPREPLY=($(compgen -W 'sentence replace proper lower upper' -- "${cur#--convert=}"))
      return ;;
    --rules=*)
      COMPREPLY=($(compgen -W 'classic modern' -- "${cur#--rules=}"))
      return ;;
    --encoding=*)
      COMPREPLY=($(compgen -W 'ascii utf-8 latin-1 cp1252 cp437 cp850 cp863' -- "${cur#--encoding=}"))
      return ;;
    -*)
      COMPREPLY=($(compgen -W '-c --convert -s --search -r --replace -d --dictionary
        -o --output-dir -i --in-place --force -q --quiet --progress --threads= --rules --encoding -h --help -V --version' -- "$cur"))
      return ;;
  esac
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _vorbix vorbix
