# Choosing the processors a bench pins its processes to (sourced, not run).
# A bench that pins to fixed cores measures whatever else runs there; these
# pick the cores that are idle now, among those this process may run on.
#
#   pick_cores N [SECONDS]   prints N processors as a taskset list ("5,2"),
#                            the most idle over SECONDS (default 1) of
#                            /proc/stat first; says on standard error which
#                            were less than 90% idle when fewer than N were
#                            (they are still given: the bench runs, and the
#                            note says its figures share those cores).
#                            Fails when fewer than N may be used at all.
#   cores_in LIST            the processors of a taskset list, one a line
#                            ("0-2,5": 0 1 2 5)
#   core_count LIST          how many processors LIST names ("0-2,5": 4)
#
# A bench takes its cores from the caller when told (its own variables)
# and calls pick_cores otherwise; bench/rate_cpu_vs_curl.sh is an example.

cores_in() {
  local part
  for part in ${1//,/ }; do
    if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
      seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ $part =~ ^[0-9]+$ ]]; then
      echo "$part"
    else
      echo "not a processor list: $1" >&2
      return 2
    fi
  done
}

core_count() {
  local list
  list=$(cores_in "$1") || return 2
  printf '%s\n' "$list" | sort -un | grep -c .
}

pick_cores() {
  local want=$1 seconds=${2:-1} allowed before after
  [[ $want =~ ^[1-9][0-9]*$ ]] || { echo "pick_cores: not a count: $want" >&2; return 2; }
  allowed=$(cores_in "$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)") || return 2
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep "$seconds"
  after=$(grep '^cpu[0-9]' /proc/stat)
  # Idle share of each allowed processor over the interval: (idle + iowait)
  # of all its time, from the two samples.
  awk -v want="$want" -v allowed="$(printf '%s\n' "$allowed" | paste -sd ' ')" -v before="$before" -v after="$after" '
    function load(text, into,   lines, n, i, f, k, total, cpu) {
      n = split(text, lines, "\n")
      for (i = 1; i <= n; i++) {
        k = split(lines[i], f, " ")
        if (k < 5) continue
        cpu = substr(f[1], 4); total = 0
        for (j = 2; j <= k; j++) total += f[j]
        into[cpu, "total"] = total; into[cpu, "idle"] = f[5] + (k >= 6 ? f[6] : 0)
      }
    }
    BEGIN {
      load(before, b); load(after, a)
      n = split(allowed, cpus, " ")
      if (n < want) { printf "pick_cores: %d processors wanted, %d may be used\n", want, n > "/dev/stderr"; exit 2 }
      for (i = 1; i <= n; i++) {
        c = cpus[i]; dt = a[c, "total"] - b[c, "total"]
        idle[i] = dt > 0 ? (a[c, "idle"] - b[c, "idle"]) / dt : 0
      }
      # The most idle first (a stable selection: ties keep the lower number).
      for (k = 1; k <= want; k++) {
        best = 0
        for (i = 1; i <= n; i++) if (!(i in taken) && (best == 0 || idle[i] > idle[best])) best = i
        taken[best] = 1
        out = out (k > 1 ? "," : "") cpus[best]
        if (idle[best] < 0.9) busy = busy sprintf(" %s (%.0f%% idle)", cpus[best], idle[best] * 100)
      }
      if (busy != "") printf "pick_cores: fewer than %d processors are idle; busy ones given:%s\n", want, busy > "/dev/stderr"
      print out
    }'
}
