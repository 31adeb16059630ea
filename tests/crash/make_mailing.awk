# Makes an address list of `pieces` records from a sample list by repeating
# it. Each repetition moves the fourth and fifth ZIP digits by its number, so
# the five-digit groups spread while the three-digit prefixes stay: the
# mailing gets Direct, Zip 3 and Residual pieces alike.
#   awk -F, -v pieces=100000 -f make_mailing.awk names.csv > mailing.csv
BEGIN { OFS = "," }
NR == 1 { header = $0; next }
{ rows[++n] = $0 }
END {
  print header
  made = 0
  for (r = 0; made < pieces; r++) {
    for (i = 1; i <= n && made < pieces; i++) {
      split(rows[i], f, ",")
      zip = f[5]
      if (r > 0 && length(zip) >= 5 && substr(zip, 4, 2) ~ /^[0-9][0-9]$/) {
        d = (substr(zip, 4, 2) + r * 7) % 100
        zip = substr(zip, 1, 3) sprintf("%02d", d) substr(zip, 6)
      }
      print f[1], f[2], f[3], f[4], zip, f[6] "-" r
      made++
    }
  }
}
