# The address edit of the viewer built against the classic framework's deliverable
# (orvane-viewer-vcl, beside the viewer; sourced by viewer_xvfb_test.sh, whose helpers it uses):
# against a loopback Nominatim server answering with the published example of its search
# (tests/data/geocode/nominatim_search.xml: a house in Birmingham, then London), typing three
# characters opens the list of answers under the edit (white rows with dark text over the grey of
# a map without tiles, where the compass stood), and Down then Enter centre the map on the first
# answer.

address_viewer="$(dirname "$viewer")/orvane-viewer-vcl"
address_fixture="$(dirname "$0")/../../tests/data/geocode/nominatim_search.xml"
if [ ! -x "$address_viewer" ]; then
  echo "no orvane-viewer-vcl beside the viewer: the address edit check is left out"
elif [ -z "$probe" ]; then
  echo "no python3 or convert: the address edit check is left out"
else
  # The loopback Nominatim server: the fixture for every search, on a free port it writes down.
  python3 - "$address_fixture" "$work/nominatim.port" <<'PY' >"$work/nominatim.log" 2>&1 &
import http.server, sys
body = open(sys.argv[1], "rb").read()
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        found = self.path.startswith("/search")
        self.send_response(200 if found else 404)
        self.send_header("Content-Type", "text/xml; charset=UTF-8")
        self.send_header("Content-Length", str(len(body) if found else 0))
        self.end_headers()
        if found:
            self.wfile.write(body)
    def log_message(self, *args):
        sys.stderr.write(self.path + "\n")
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
with open(sys.argv[2] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[2] + ".part", sys.argv[2])
server.serve_forever()
PY
  nominatim=$!
  trap 'kill "$nominatim" 2>/dev/null; cleanup' EXIT
  within "$patience" test -s "$work/nominatim.port" || fail "address: the loopback Nominatim server did not start: $(cat "$work/nominatim.log")"
  # White pixels (every channel above 240) of the screenshot $1 in the box x y w h.
  white() { pixels_where "$1" "$2" "$3" "$4" "$5" "min(r, g, b) > 240"; }
  fmx_viewer="$viewer"
  viewer="$address_viewer"
  start --tiles none --no-companions --address-edit --geocoder-url "http://127.0.0.1:$(cat "$work/nominatim.port")"
  viewer="$fmx_viewer"
  steady address_before
  # The edit: 300 pixels wide, centred at the top (x 170 to 470, y 8 to 32); the list goes under it.
  [ "$(white "$work/address_before.png" 180 12 280 16)" -gt 1000 ] || fail "address: no edit at the top of the window"
  # Before typing, the box under the edit holds the map's furniture only (the compass's white
  # letter shadows and its dark ticks), no rows of answers.
  unlisted="$(white "$work/address_before.png" 180 40 280 30)"
  [ "$unlisted" -lt 200 ] || fail "address: a list shows before any typing ($unlisted white pixels)"
  unwritten="$(dark "$work/address_before.png" 172 34 296 40)"
  # Takes the screenshot address_typed until the list of answers shows under the edit.
  address_listed() {
    shot address_typed
    listed="$(white "$work/address_typed.png" 180 40 280 30)"
    [ "$listed" -gt 1000 ]
  }
  # Takes the screenshot address_chosen until the map's centre is the house in Birmingham.
  address_centred() {
    shot address_chosen
    centre="$(sed -n 's/^view .* centre \([-0-9.]*,[-0-9.]*\) .*/\1/p' "$work/viewer.log" | tail -1)"
    awk -v c="$centre" 'BEGIN { split(c, p, ","); exit !(p[1] > 52.54 && p[1] < 52.56 && p[2] > -1.83 && p[2] < -1.80) }'
  }
  xdotool key --window "$win" 1 3 5
  listed=0
  within "$patience" address_listed || fail "address: no list of answers under the edit after typing ($listed white pixels; server: $(cat "$work/nominatim.log"))"
  [ "$(dark "$work/address_typed.png" 172 34 296 40)" -gt $((unwritten + 20)) ] || fail "address: the list shows no text"
  grep -q "^/search" "$work/nominatim.log" || fail "address: the server received no search"
  xdotool key --window "$win" Down Return
  centre=""
  within "$patience" address_centred ||
    fail "address: Down and Enter did not centre the map on the house in Birmingham (centre $centre): $(cat "$work/viewer.log")"
  grep -q "^address 52.54" "$work/viewer.log" || fail "address: the chosen answer was not reported"
  kill -INT "$pid"
  ends_cleanly "SIGINT after the address edit"
  kill "$nominatim" 2>/dev/null
  trap cleanup EXIT
  echo "address edit: $listed white pixels of answers, map centred on $centre"
fi
