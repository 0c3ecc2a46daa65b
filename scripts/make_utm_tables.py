#!/usr/bin/env python3
"""Regenerates the UTM and Lambert 93 reference tables under tests/data/proj/.

utm_reference.csv: positions projected to UTM by PROJ's cs2cs (+proj=utm on each of the 23
reference ellipsoids of the library, its radius and eccentricity squared given as they are), with
the zone number and latitude band letter from GeographicLib's GeoConvert (MGRS output), which
applies the Norway and Svalbard zones. Columns: ellipsoid index, lat, lng, zone text, easting,
northing, and the kind of point: "usual" within 3 degrees of the central meridian, "norway" and
"svalbard" in the widened zones.

lambert93_reference.csv: WGS 84 positions over metropolitan France and their Lambert 93
coordinates by cs2cs EPSG:4326 EPSG:2154.

The tests read the tables; only this script needs PROJ (proj-bin) and GeographicLib
(geographiclib-tools). Usage: scripts/make_utm_tables.py [output-folder]
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'tests', 'data', 'proj')

ELLIPSOIDS = [  # radius, eccentricity squared (the library's table)
    (6377563, '0.00667054'), (6378160, '0.006694542'), (6377397, '0.006674372'),
    (6377484, '0.006674372'), (6378206, '0.006768658'), (6378249, '0.006803511'),
    (6377276, '0.006637847'), (6378166, '0.006693422'), (6378150, '0.006693422'),
    (6378160, '0.006694605'), (6378137, '0.00669438'), (6378200, '0.006693422'),
    (6378270, '0.00672267'), (6378388, '0.00672267'), (6378245, '0.006693422'),
    (6377340, '0.00667054'), (6377304, '0.006637847'), (6378155, '0.006693422'),
    (6378160, '0.006694542'), (6378165, '0.006693422'), (6378145, '0.006694542'),
    (6378135, '0.006694318'), (6378137, '0.00669437999')]


def run(cmd, lines):
    res = subprocess.run(cmd, input='\n'.join(lines) + '\n', capture_output=True, text=True,
                         check=True)
    return res.stdout.strip().split('\n')


def version(cmd):
    res = subprocess.run(cmd, capture_output=True, text=True)
    return (res.stdout + res.stderr).strip().split('\n')[0]


def points():
    """(lat, lng, kind) rows."""
    pts = []
    lats = [-79.5, -64.2, -45.3, -23.0, -0.5, 0.0, 0.3, 12.0, 33.3, 48.86, 55.9, 66.6, 71.9]
    for zone in (1, 17, 31, 45, 60):
        cm = 6 * zone - 183
        for i, lat in enumerate(lats):
            for off in (0.0, 0.5, -1.5, 2.9, -2.9):
                lng = cm + off + 0.0137 * i
                if abs(lng - cm) > 3 or lng >= 180 or lng < -180:
                    continue
                pts.append((lat, round(lng, 6), 'usual'))
    for lat, lng in [(56.1, 3.1), (60.0, 5.0), (63.9, 11.9), (58.0, 4.5), (62.0, 3.01)]:
        pts.append((lat, lng, 'norway'))
    for lat in (72.1, 78.0, 83.9):
        for lng in (0.5, 8.9, 9.1, 20.9, 21.1, 32.9, 33.1, 41.9):
            pts.append((lat, lng, 'svalbard'))
    # Band edges (each band is closed at its southern edge) near central meridians.
    for lat in range(-80, 80, 8):
        pts.append((float(lat), 1.5, 'usual'))
    pts.append((72.0, -74.0, 'usual'))
    pts.append((83.99, -74.0, 'usual'))
    return pts


def utm_table():
    pts = points()
    mgrs = run(['GeoConvert', '-m', '-p', '-5'], ['%r %r' % (lat, lng) for lat, lng, _ in pts])
    geo = run(['GeoConvert', '-u', '-p', '4'], ['%r %r' % (lat, lng) for lat, lng, _ in pts])
    rows = []
    for index, (a, es) in enumerate(ELLIPSOIDS):
        # Every point on WGS-84; a spread of them on every other ellipsoid.
        chosen = [(i, p) for i, p in enumerate(pts) if index == 22 or i % 7 == index % 7]
        for i, (lat, lng, kind) in chosen:
            # MGRS writes the zone on two digits ("01C"); the library's zone text has no padding.
            zone = int(mgrs[i][:2])
            zone_text = '%d%s' % (zone, mgrs[i][2])
            south = ' +south' if lat < 0 else ''
            out = run(['cs2cs', '-f', '%.4f', '+proj=longlat', '+a=%d' % a, '+es=%s' % es, '+to',
                       '+proj=utm', '+zone=%d' % zone, '+a=%d' % a, '+es=%s' % es + south],
                      ['%r %r' % (lng, lat)])[0].split()
            easting, northing = out[0], out[1]
            if index == 22:  # both peers agree on WGS-84
                g = geo[i].split()
                assert int(g[0][:-1]) == zone, (geo[i], zone_text)
                assert abs(float(g[1]) - float(easting)) < 1e-3, (geo[i], easting)
                assert abs(float(g[2]) - float(northing)) < 1e-3, (geo[i], northing)
            rows.append('%d,%r,%r,%s,%s,%s,%s' % (index, lat, lng, zone_text, easting, northing,
                                                   kind))
    with open(os.path.join(OUT, 'utm_reference.csv'), 'w') as f:
        f.write('# cs2cs +proj=utm (%s), zones and bands by GeoConvert (%s), written by '
                'scripts/make_utm_tables.py\n' % (version(['cs2cs']), version(['GeoConvert', '--version'])))
        f.write('ellipsoid,lat,lng,zone,easting,northing,kind\n')
        f.write('\n'.join(rows) + '\n')
    print('wrote %d rows to utm_reference.csv' % len(rows))


def lambert93_table():
    pts = []
    for i in range(11):
        lat = 41.3 + i * 0.98
        for j in range(11):
            lng = -5.2 + j * 1.48
            pts.append((round(lat, 4), round(lng, 4)))
    pts += [(48.8584, 2.2945), (43.2965, 5.3698), (42.6977, 9.4508), (51.0890, 2.5458),
            (46.0, 3.0), (44.1, -1.25)]
    out = run(['cs2cs', '-f', '%.5f', 'EPSG:4326', 'EPSG:2154'], ['%r %r' % p for p in pts])
    with open(os.path.join(OUT, 'lambert93_reference.csv'), 'w') as f:
        f.write('# cs2cs -f %%.5f EPSG:4326 EPSG:2154 (%s), written by scripts/make_utm_tables.py\n'
                % version(['cs2cs']))
        f.write('lat,lng,x,y\n')
        for (lat, lng), line in zip(pts, out):
            x, y = line.split()[:2]
            f.write('%r,%r,%s,%s\n' % (lat, lng, x, y))
    print('wrote %d rows to lambert93_reference.csv' % len(pts))


if __name__ == '__main__':
    utm_table()
    lambert93_table()
