# median: the median of the numbers on standard input, one per line ("-"
# when there are none; the mean of the middle two for an even count).
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# pair_ratio_median FILE_A FILE_B [COLUMN]: the median of the ratios a/b of
# the runs taken in pairs (line N of FILE_A with line N of FILE_B; COLUMN,
# default 1, of each): runs interleaved A B A B..., so that a drift of the
# machine's speed during the bench moves both sides of a pair alike. "-"
# when there is no pair with b > 0.
pair_ratio_median() {
  paste -d ' ' <(awk -v c="${3:-1}" '{ print $c }' "$1") <(awk -v c="${3:-1}" '{ print $c }' "$2") |
    awk 'NF == 2 && $2 + 0 > 0 { printf "%.6f\n", $1 / $2 }' | median
}
