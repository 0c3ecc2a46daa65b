#!/usr/bin/env python3
"""Regenerates tests/data/furniture/position_reference.csv: positions with their degrees, minutes
and seconds and their UTM coordinates by GeographicLib's GeoConvert (-d and -u), and their
ten-character Maidenhead locator by the Perl module Ham::Locator.

Columns: lat, lng, lat_dms and lng_dms as GeoConvert writes them (seconds to 0.01"), utm_zone
(number and hemisphere letter n/s), easting, northing (metres, to 1 mm), locator.

The tests read the table; only this script needs geographiclib-tools and libham-locator-perl.
Usage: scripts/make_graticule_tables.py [output-folder]
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'tests', 'data', 'furniture')

POSITIONS = [
    (48.8584, 2.2945), (-33.8568, 151.2153), (40.6892, -74.0445), (-22.9519, -43.2105),
    (35.6586, 139.7454), (64.1466, -21.9426), (-54.8019, -68.3030), (1.2839, 103.8607),
    (51.4779, -0.0015), (0.5, 0.5), (-0.25, -179.75), (71.1710, 25.7837), (-77.8463, 166.6683),
    (27.9881, 86.9250), (37.8199, -122.4783), (-1.2921, 36.8219), (55.7539, 37.6208),
    (19.4326, -99.1332), (60.0, 5.5), (78.2232, 15.6267),
]


def run(cmd, text):
    return subprocess.run(cmd, input=text, capture_output=True, text=True, check=True).stdout.split('\n')


def main():
    os.makedirs(OUT, exist_ok=True)
    text = ''.join(f'{lat} {lng}\n' for lat, lng in POSITIONS)
    dms = run(['GeoConvert', '-d', '-p', '1'], text)
    utm = run(['GeoConvert', '-u', '-p', '3'], text)
    perl = ('use Ham::Locator; my $m = Ham::Locator->new; $m->set_precision(10);'
            'while (<STDIN>) { my ($a, $b) = split; $m->set_latlng($a, $b); print $m->latlng2loc(), "\\n"; }')
    loc = run(['perl', '-e', perl], text)
    version = run(['GeoConvert', '--version'], '')[0].strip()
    with open(os.path.join(OUT, 'position_reference.csv'), 'w') as f:
        f.write(f'# position_reference.csv written by scripts/make_graticule_tables.py ({version}, Ham::Locator)\n')
        f.write('lat,lng,lat_dms,lng_dms,utm_zone,easting,northing,locator\n')
        for i, (lat, lng) in enumerate(POSITIONS):
            la, lo = dms[i].split()
            zone, e, n = utm[i].split()
            f.write(f'{lat},{lng},{la},{lo},{zone},{e},{n},{loc[i].strip()}\n')


if __name__ == '__main__':
    main()
