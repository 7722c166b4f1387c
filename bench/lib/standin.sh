# Starting and stopping the test server stand-in for the benches (sourced,
# not run). Checks that the stand-in is built.
#
# Before sourcing: BUILD_DIR. After it: SERVER, and the functions below;
# start_standin sets STANDIN_PID and STANDIN_PORT. Call stop_standin from
# the bench's exit trap. STANDIN_CPUS (a taskset list, e.g. 0) keeps the
# stand-in on those cores.
SERVER="$BUILD_DIR/server/plenvix-testserver"
STANDIN_PID=""
STANDIN_PORT=""

[ -x "$SERVER" ] || { echo "build first: $SERVER is missing (ninja -C $BUILD_DIR plenvix-testserver)" >&2; exit 2; }

# free_port: a TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_standin DATA [ADDRESS [PORT [NAMESPACE]]]: the stand-in with its
# default limits, its data in the folder DATA and its output in DATA.log,
# listening on ADDRESS (default 127.0.0.1) and PORT (default: a free one),
# inside the network namespace NAMESPACE when one is named. Returns once it
# accepts connections; exits the bench, showing the log, when it does not
# within 10 s.
start_standin() {
  local data=$1 address=${2:-127.0.0.1} port=${3:-} ns=${4:-}
  local run=()
  [ -n "$port" ] || port=$(free_port)
  [ -z "$ns" ] || run=(ip netns exec "$ns")
  [ -z "${STANDIN_CPUS:-}" ] || run+=(taskset -c "$STANDIN_CPUS")
  "${run[@]}" "$SERVER" --address "$address" --port "$port" --complaint-port -1 --data "$data" --quiet \
      >"$data.log" 2>&1 &
  STANDIN_PID=$!
  STANDIN_PORT=$port
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null && return 0
    kill -0 "$STANDIN_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the stand-in did not start" >&2
  cat "$data.log" >&2
  exit 1
}

# stop_standin: stops the stand-in started last, if it runs.
stop_standin() {
  if [ -n "$STANDIN_PID" ]; then
    kill "$STANDIN_PID" 2>/dev/null || true
    wait "$STANDIN_PID" 2>/dev/null || true
    STANDIN_PID=""
  fi
}
