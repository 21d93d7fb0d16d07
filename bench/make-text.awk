# Writes `bytes` bytes (a little more: it stops after a whole line) of text
# for the benchmark: paragraphs of mixed-case prose, wrapped and unwrapped,
# and blocks of name-and-address lines in capitals, lower case and mixed
# case, with LF and CRLF line ends. The random numbers come from a fixed
# generator of its own (MINSTD), so every awk writes the same bytes.
#
#   LC_ALL=C awk -v bytes=4194304 -f make-text.awk > block.txt

function rnd(n) {
  seed = (seed * 48271) % 2147483647
  return int(seed / 2147483647 * n)
}

function pick(list, n) { return list[rnd(n) + 1] }
function cap(w) { return toupper(substr(w, 1, 1)) substr(w, 2) }

function out(line) {
  printf "%s%s", line, crlf ? "\r\n" : "\n"
  total += length(line) + 1 + crlf
}

# Adds a word to the current line, breaking before it past `width`.
function put(w, sep) {
  if (cur == "") { cur = w; return }
  if (length(cur) + length(sep) + length(w) > width) { out(cur); cur = w; return }
  cur = cur sep w
}

function prose_word(r, w) {
  r = rnd(100)
  if (r < 4) return cap(pick(first, nfirst))
  if (r < 6) return cap(pick(last, nlast))
  if (r < 7) return pick(city, ncity)
  w = pick(words, nwords)
  if (r < 12) return cap(w)
  if (r < 14) return toupper(w)
  if (r < 15) return 1 + rnd(2024)
  return w
}

function paragraph(n, i, k, words_in, w, r, sep) {
  cur = ""
  crlf = rnd(10) < 3
  width = rnd(100) < 10 ? 1000000 : 60 + rnd(20)  # some paragraphs are one long line
  n = 1 + rnd(7)
  sep = ""
  for (i = 0; i < n; i++) {
    words_in = 3 + rnd(16)
    for (k = 0; k < words_in; k++) {
      w = prose_word()
      if (k == 0) w = cap(w)
      r = rnd(100)
      if (k == 0 && r < 3) w = "\"" w
      else if (k == 0 && r < 5) w = "(" w
      if (k < words_in - 1) {
        r = rnd(100)
        if (r < 6) w = w ","
        else if (r < 7) w = w ";"
        else if (r < 8) w = w ":"
      } else {
        r = rnd(100)
        if (r < 76) w = w "."
        else if (r < 86) w = w "?"
        else if (r < 94) w = w "!"
        else if (r < 96) w = w "..."
        else if (r < 98) w = w ".)"
        else w = w ".\""
      }
      put(w, sep)
      sep = " "
    }
    sep = rnd(4) == 0 ? "  " : " "
  }
  if (cur != "") out(cur)
  out("")
}

function styled(s) {
  if (style == 0) return toupper(s)
  if (style == 1) return tolower(s)
  return s
}

function address(r, name, street, town, zip) {
  crlf = rnd(2)
  style = rnd(100) < 55 ? 0 : rnd(2) + 1
  r = rnd(10)
  name = (r < 3 ? pick(title, ntitle) " " : "") cap(pick(first, nfirst)) " "
  if (rnd(3) == 0) name = name toupper(substr(pick(first, nfirst), 1, 1)) ". "
  name = name pick(last, nlast)
  if (rnd(8) == 0) name = name "\t(" (200 + rnd(800)) ") 555-" sprintf("%04d", rnd(10000))
  out(styled(name))
  if (rnd(6) == 0) out(styled("Attn: " pick(words, nwords) " " pick(dept, ndept)))
  if (rnd(7) == 0) {
    street = "P.O. Box " (1 + rnd(9999))
  } else {
    street = (1 + rnd(9999)) " " (rnd(4) == 0 ? pick(compass, ncompass) " " : "") \
             cap(pick(streets, nstreets)) " " cap(pick(suffix, nsuffix))
    if (rnd(5) == 0) street = street " Apt " (1 + rnd(40)) substr("ABCD", 1 + rnd(4), 1)
  }
  out(styled(street))
  zip = sprintf("%05d", rnd(100000))
  if (rnd(3) == 0) zip = zip "-" sprintf("%04d", rnd(10000))
  town = pick(city, ncity)
  sub(/ [a-z][a-z]$/, (rnd(3) == 0 ? "," : "") "&", town)
  out(styled(town (rnd(5) == 0 ? "    " : "  ") zip))
  if (rnd(4) == 0) out(styled("usa"))
  out("")
}

BEGIN {
  seed = 20241222
  nwords = split("the the the the the the the the of of of and and and to to a a a in in is " \
    "that for it as was with be by on not he she this are or his her from at which but " \
    "have an they there other then them these their letter office order account please " \
    "street morning weather thank you would like meeting river north south house time year " \
    "people way day man thing woman life child world school state family group country " \
    "problem hand part place case week company system program question work number night " \
    "point home water room mother father brother another together clothes breathe bathe " \
    "money story fact month right study book job word business issue side kind head " \
    "service friend hour game line end member law car city name team minute idea body " \
    "information back parent face level door health person art history party result change " \
    "reason moment air teacher education whether rather theatre theme thesis caf\351 " \
    "na\357ve r\303\251sum\303\251 e.g. i.e. etc. mr. mrs. dr. st. no. vol.", words, " ")
  nfirst = split("john mary james patricia robert linda michael barbara william elizabeth " \
    "david jennifer richard susan joseph margaret thomas dorothy charles lisa anne peter " \
    "al in or me", first, " ")
  nlast = split("smith mcdonald o'brien degrazia macdonald johnson williams brown jones " \
    "miller davis garcia wilson anderson taylor moore martin jackson lee d'angelo " \
    "mcallister van-dyke st.john lasalle dubois aaa-plumbing", last, " ")
  ntitle = split("mr. mrs. ms. dr. prof. rev.", title, " ")
  nstreets = split("main oak maple elm washington lake hill park pine cedar church high mill " \
    "river mary-of-the-lake market broad spring", streets, " ")
  nsuffix = split("st street ave avenue rd road blvd ln dr ct way pl", suffix, " ")
  ncompass = split("n s e w ne sw north south", compass, " ")
  ndept = split("department dept. office desk", dept, " ")
  ncity = split("boston ma|dover de|portland or|new york ny|chicago il|austin tx|denver co|" \
    "miami fl|seattle wa|phoenix az|springfield in|columbus oh|salem or|hartford ct|" \
    "augusta me|helena mt|la jolla ca|living in boston ma|honolulu hi|juneau ak|" \
    "san juan pr|detroit mi|omaha ne|newark nj", city, "|")
  while (total < bytes) {
    if (rnd(10) < 6) paragraph(); else address()
  }
}
