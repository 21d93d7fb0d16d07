# Writes `bytes` bytes (a little more: it stops after a whole line) of UTF-8
# text of accented words for the benchmark of --encoding=utf-8: French and
# Spanish names and addresses in capitals and in lower case, and sentences,
# most words with an accented letter. The random numbers come from a fixed
# generator of its own (MINSTD), so every awk writes the same bytes.
#
#   LC_ALL=C awk -v bytes=4194304 -f make-accented.awk > accented.txt

function rnd(n) {
  seed = (seed * 48271) % 2147483647
  return int(seed / 2147483647 * n)
}
function pick(list, n) { return list[rnd(n) + 1] }
function out(line) { printf "%s\n", line; total += length(line) + 1 }

BEGIN {
  seed = 20240917
  nf = split("JOSÉ MARÍA ÉMILE HÉLÈNE FRANÇOIS RENÉE JOSÉE ÁNGEL INÉS RAMÓN CÉLINE NOËL JÉRÔME MÓNICA ANDRÉ", first, " ")
  nl = split("GARCÍA MUÑOZ LEFÈVRE PELLETIER CÔTÉ GAGNÉ BÉLANGER NÚÑEZ RODRÍGUEZ GONZÁLEZ FORTIN O’BRIEN D’AMOUR LÉVESQUE BOUCHÉ", last, " ")
  ns = split("RUE SAINT-ANDRÉ|AVENUE DES ÉRABLES|CALLE MAYOR|BOULEVARD RENÉ-LÉVESQUE|CHEMIN DE LA CÔTE|PLAZA DE ESPAÑA|RUE DE L’ÉGLISE|AVENIDA DE ANDALUCÍA", street, "|")
  nc = split("MONTRÉAL, QC H2X 1Y4|QUÉBEC, QC G1R 4P5|TROIS-RIVIÈRES, QC G9A 5H7|SEVILLA|MÁLAGA|LÉVIS, QC G6V 6N6|CÓRDOBA|SAINT-JÉRÔME, QC J7Z 5T3", city, "|")
  np = split("élève été école numéro année café très déjà où là señor niño mañana corazón canción", prose, " ")
  while (total < bytes) {
    r = rnd(3)
    name = pick(first, nf) " " pick(last, nl)
    addr = (rnd(900) + 1) " " pick(street, ns)
    town = pick(city, nc)
    if (r == 0) { out(name); out(addr); out(town) }
    else if (r == 1) { out(tolower(name)); out(tolower(addr)); out(tolower(town)) }
    else {
      s = ""
      for (i = 0; i < 10 + rnd(6); i++) s = s (s == "" ? "" : " ") pick(prose, np)
      out(s ". " pick(prose, np) " " pick(prose, np) "!")
    }
  }
}
