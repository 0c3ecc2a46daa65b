#!/usr/bin/env python3
"""Regenerates tests/data/routing/real/routes.csv: what a user of the route line should see after
each published answer in tests/data/routing/real/ is read, computed here with Python's own JSON
parser and a polyline decoder of its own, so that the engines' readers are checked against values
nobody typed by hand.

One row per answer:
  fixture, engine       the file (below real/) and the engine whose reader reads it;
  optimized             1 for an optimised trip answer (the reader then looks for "trips");
  points                the number of points of the route line: the route's own geometry, or the
                        legs' (sections') geometries one after the other, each whole (a joint
                        where one leg ends and the next starts stands twice); and, for Mapbox,
                        one point more for each manoeuvre that stands on no point of the route
                        (instructions on one point, such as the arrival at a via point and the
                        departure from it, share it);
  duration_s            the route's whole travel time as the answer gives it, in seconds;
  distance_m            the route's whole length as the answer gives it, in metres (empty for an
                        answer whose points its publisher cut or thinned);
  first_*, last_*       the first and last positions of the line;
  legs                  the number of legs (sections) of the route;
  joints                the positions where one leg ends and the next starts ("lat lng" joined
                        by "|"), each of which must be a point of the line;
  instructions          the places ("lat lng" joined by "|", in order along the line) of the
                        line's points that carry an instruction text, every point once: each manoeuvre's location (OSRM, Mapbox), where the
                        manoeuvre before each one ends, a leg's first manoeuvre at the leg's first
                        point (Valhalla: a manoeuvre's instruction is shown on the way to it), the
                        polyline point of each turn-by-turn action (HERE), the point each guidance
                        instruction gives for itself (TomTom).
Usage: scripts/make_routing_real_tables.py
"""
import csv
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'tests', 'data', 'routing', 'real')
# (fixture, engine, optimized)
FIXTURES = [
    ('osrm_two_legs_polyline6.json', 'osrm', False),
    ('osrm_two_legs_polyline6.json', 'mapbox', False),
    ('valhalla_osrm_format_via_way.json', 'osrm', False),
    ('valhalla_osrm_format_via_way.json', 'mapbox', False),
    ('valhalla_osrm_format_self_intersecting.json', 'osrm', False),
    ('valhalla_osrm_format_self_intersecting.json', 'mapbox', False),
    ('here_v8_actions_spans.json', 'here', False),
    ('tomtom_guidance_points_trimmed.json', 'tomtom', False),
    ('tomtom_two_legs_points_thinned.json', 'tomtom', False),
    ('valhalla_route.json', 'valhalla', False),
    ('valhalla_optimized_route.json', 'valhalla', False),
    ('valhalla_trace_route.json', 'valhalla', False),
]
# Answers whose publisher cut or thinned the route's points (by whole array items): their line is
# not as long as the route, and their length is left out of the table.
THINNED = {'tomtom_guidance_points_trimmed.json', 'tomtom_two_legs_points_thinned.json'}
COLUMNS = ['fixture', 'engine', 'optimized', 'points', 'duration_s', 'distance_m', 'first_lat',
           'first_lng', 'last_lat', 'last_lng', 'legs', 'joints', 'instructions']


def decode_polyline(text, precision):
    """Google's encoded polyline at 10^precision: a list of (lat, lng)."""
    factor = 10 ** precision
    points, index, lat, lng = [], 0, 0, 0
    while index < len(text):
        deltas = []
        for _ in range(2):
            shift, result = 0, 0
            while True:
                byte = ord(text[index]) - 63
                index += 1
                result |= (byte & 0x1f) << shift
                shift += 5
                if byte < 0x20:
                    break
            deltas.append(~(result >> 1) if result & 1 else result >> 1)
        lat += deltas[0]
        lng += deltas[1]
        points.append((lat / factor, lng / factor))
    return points


FLEXIBLE = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'


def decode_flexible_polyline(text):
    """HERE's flexible polyline: a list of (lat, lng), any third dimension left out."""
    def unsigned():
        nonlocal index
        result, shift = 0, 0
        while True:
            value = FLEXIBLE.index(text[index])
            index += 1
            result |= (value & 0x1f) << shift
            if value < 0x20:
                return result
            shift += 5

    def signed():
        value = unsigned()
        return ~(value >> 1) if value & 1 else value >> 1

    index = 0
    if unsigned() != 1:
        raise ValueError('flexible polyline version')
    header = unsigned()
    factor, third = 10 ** (header & 15), (header >> 4) & 7
    points, lat, lng = [], 0, 0
    while index < len(text):
        lat += signed()
        lng += signed()
        if third:
            signed()
        points.append((lat / factor, lng / factor))
    return points


def shared(places):
    """The places without those that repeat the place before them: instructions on one point
    share it."""
    return [p for i, p in enumerate(places) if i == 0 or p != places[i - 1]]


def join_legs(legs):
    """The legs' points one after the other, each leg whole; and the positions of the joints."""
    route, joints = [], []
    for leg in legs:
        if route:
            joints.append(route[-1])
        route.extend(leg)
    return route, joints


def osrm(answer, optimized):
    route = answer['trips' if optimized else 'routes'][0]
    points = decode_polyline(route['geometry'], 6)
    legs = route['legs']
    # The legs meet at the way points between the first and the last, each a vertex of the line.
    joints = [(w['location'][1], w['location'][0]) for w in answer['waypoints'][1:-1]]
    places = [(s['maneuver']['location'][1], s['maneuver']['location'][0])
              for leg in legs for s in leg['steps']]
    # Manoeuvres stand on vertices of the line, in route order: one at the place of the one
    # before shares its vertex.
    return points, route['duration'], route['distance'], len(legs), joints, shared(places)


def mapbox(answer, optimized):
    """The OSRM layout, each manoeuvre with an instruction on the vertex it stands on, or inserted
    into the line as a point of its own where it meets the route."""
    points, duration, distance, legs, joints, _ = osrm(answer, optimized)
    route = answer['trips' if optimized else 'routes'][0]
    steps = [s for leg in route['legs'] for s in leg['steps']]
    places = shared([(s['maneuver']['location'][1], s['maneuver']['location'][0]) for s in steps
                     if s['maneuver'].get('instruction')])
    vertices = set(points)
    inserted = sum(1 for p in places if p not in vertices)
    return points + [None] * inserted, duration, distance, legs, joints, places


def valhalla(answer, optimized):
    trip = answer['trip']
    legs = [decode_polyline(leg['shape'], 6) for leg in trip['legs']]
    points, joints = join_legs(legs)
    # Each manoeuvre's instruction shows where the manoeuvre before it in its leg ends, a leg's
    # first at the leg's first point.
    indexes, start = [], 0
    for shape, leg in zip(legs, trip['legs']):
        at = start
        for m in leg.get('maneuvers', []):
            indexes.append(at)
            at = start + m['end_shape_index']
        start += len(shape)
    # Lengths are in the answer's units (kilometres unless it says miles).
    factor = 1609.344 if trip.get('units') in ('miles', 'mi') else 1000.0
    places = shared([points[i] for i in indexes])
    return (points, trip['summary']['time'],
            trip['summary']['length'] * factor, len(legs), joints, places)


def here(answer, optimized):
    route = answer['routes'][0]
    sections = route['sections']
    legs = [decode_flexible_polyline(section['polyline']) for section in sections]
    points, joints = join_legs(legs)
    duration = sum(section['summary']['duration'] for section in sections)
    distance = sum(section['summary']['length'] for section in sections)
    # Turn-by-turn actions at their offsets in their section's polyline.
    indexes, start = [], 0
    for section, leg in zip(sections, legs):
        indexes += [start + a['offset'] for a in section.get('turnByTurnActions', [])]
        start += len(leg)
    places = shared([points[i] for i in indexes])
    return points, duration, distance, len(legs), joints, places


def tomtom(answer, optimized):
    """Every point of every leg, in order: the service repeats a leg's last point as the next
    leg's first, and the line keeps both."""
    route = answer['routes'][0]
    legs = [[(p['latitude'], p['longitude']) for p in leg['points']] for leg in route['legs']]
    points = [p for leg in legs for p in leg]
    joints = [leg[-1] for leg in legs[:-1]]
    # Where each instruction says it is (its own point), for those within the line.
    kept = [i for i in route.get('guidance', {}).get('instructions', [])
            if 0 <= i['pointIndex'] < len(points)]
    places = shared([(i['point']['latitude'], i['point']['longitude']) for i in kept if i.get('message')])
    summary = route['summary']
    return (points, summary['travelTimeInSeconds'],
            summary['lengthInMeters'], len(legs), joints, places)


READERS = {'here': here, 'tomtom': tomtom, 'osrm': osrm, 'mapbox': mapbox, 'valhalla': valhalla}


def main():
    rows = []
    for fixture, engine, optimized in FIXTURES:
        with open(os.path.join(DATA, fixture), encoding='utf-8') as f:
            answer = json.load(f)
        points, duration, distance, legs, joints, places = READERS[engine](answer, optimized)
        route = [p for p in points if p is not None]
        rows.append({
            'fixture': fixture, 'engine': engine, 'optimized': int(optimized),
            'points': len(points), 'duration_s': repr(float(duration)),
            'distance_m': '' if fixture in THINNED else repr(round(float(distance), 3)),
            'first_lat': repr(route[0][0]), 'first_lng': repr(route[0][1]),
            'last_lat': repr(route[-1][0]), 'last_lng': repr(route[-1][1]),
            'legs': legs, 'joints': '|'.join('%r %r' % j for j in joints),
            'instructions': '|'.join('%r %r' % p for p in places),
        })
    with open(os.path.join(DATA, 'routes.csv'), 'w', newline='', encoding='utf-8') as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS, lineterminator='\n')
        writer.writeheader()
        writer.writerows(rows)


if __name__ == '__main__':
    main()
