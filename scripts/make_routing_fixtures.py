#!/usr/bin/env python3
"""Writes the routing answers of tests/data/routing/<engine>/ that the routing tests serve from
the loopback server.

Each answer follows the layout of the service's published example answer (the page is named in
the fixture's README.md beside it): the same members, nesting and order, with positions of our
own (a short route through Berlin) so that the tests can name the points they expect. Each
engine has an answer as published (compact), one with several legs or sections, and one
pretty-printed with its members in another order, as other servers and versions send them.
Geometries are encoded here (polyline at 6 decimals, flexible polyline at 5) and checked
against the npm encoders by the table tests of the decoders.

Usage: scripts/make_routing_fixtures.py [folder]
"""
import json
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tests', 'data', 'routing')

# The route: P0 .. P5, the via point P3.
P = [(52.517037, 13.38886), (52.518, 13.3889), (52.5205, 13.3905), (52.523, 13.392), (52.5265, 13.395),
     (52.529407, 13.397634)]
LEG1, LEG2 = P[:4], P[3:]


def rnd(v):  # half away from zero, as the encoders do
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def enc_value(v, out):
    v = ~(v << 1) if v < 0 else v << 1
    while v >= 0x20:
        out.append(chr((0x20 | (v & 0x1f)) + 63))
        v >>= 5
    out.append(chr(v + 63))


def polyline6(points):
    out, plat, plng = [], 0, 0
    for lat, lng in points:
        a, b = rnd(lat * 1e6), rnd(lng * 1e6)
        enc_value(a - plat, out)
        enc_value(b - plng, out)
        plat, plng = a, b
    return ''.join(out)


ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'


def flex_unsigned(v, out):
    while v > 0x1f:
        out.append(ALPHABET[(v & 0x1f) | 0x20])
        v >>= 5
    out.append(ALPHABET[v])


def flexpolyline(points, precision=5):
    out = []
    flex_unsigned(1, out)
    flex_unsigned(precision, out)
    last = [0, 0]
    for p in points:
        for k in range(2):
            v = rnd(p[k] * 10 ** precision)
            d = v - last[k]
            last[k] = v
            flex_unsigned((d << 1) ^ (d >> 63) if d < 0 else d << 1, out)
    return ''.join(out)


def after(i, f=0.1):
    """A position a tenth of the way from P[i] to P[i+1]."""
    return (round(P[i][0] + f * (P[i + 1][0] - P[i][0]), 7), round(P[i][1] + f * (P[i + 1][1] - P[i][1]), 7))


def ll(p):
    return [p[1], p[0]]


def write(engine, name, obj, pretty=False):
    folder = os.path.join(OUT, engine)
    os.makedirs(folder, exist_ok=True)
    text = json.dumps(obj, indent=2, ensure_ascii=False) if pretty else json.dumps(obj, separators=(',', ':'), ensure_ascii=False)
    with open(os.path.join(folder, name), 'w', encoding='utf-8') as f:
        f.write(text + '\n')


def reorder(obj, first=(), last=()):
    """The same members, those of `first` first and those of `last` last."""
    keys = [k for k in first if k in obj] + [k for k in obj if k not in first and k not in last] + [k for k in last if k in obj]
    return {k: obj[k] for k in keys}


# ---- OSRM (route service v1; the OSRM HTTP API documentation's route and trip examples) ----------
def osrm_step(ptype, loc, name, modifier=None, exit_=None, geom=None):
    m = {'bearing_after': 0, 'bearing_before': 0, 'location': ll(loc), 'type': ptype}
    if modifier:
        m['modifier'] = modifier
    if exit_ is not None:
        m['exit'] = exit_
    return {'geometry': polyline6(geom or [loc, loc]), 'maneuver': m, 'mode': 'driving', 'driving_side': 'right',
            'name': name, 'intersections': [{'out': 0, 'entry': [True], 'bearings': [0], 'location': ll(loc)}],
            'weight': 10.1, 'duration': 10.1, 'distance': 100.5}


# As OSRM sends them, every manoeuvre stands on a vertex of the route.
osrm_leg1 = {'steps': [osrm_step('depart', P[0], 'Friedrichstraße', 'right', geom=P[0:2]),
                       osrm_step('turn', P[2], 'Unter den Linden', 'left', geom=P[2:4]),
                       osrm_step('arrive', P[3], '')],
             'summary': 'Friedrichstraße, Unter den Linden', 'weight': 120.4, 'duration': 120.4, 'distance': 800.2}
osrm_leg2 = {'steps': [osrm_step('depart', P[3], 'Chausseestraße', geom=P[3:5]),
                       osrm_step('roundabout', P[4], 'Oranienburger Tor', 'right', exit_=2, geom=P[4:6]),
                       osrm_step('arrive', P[5], 'Invalidenstraße')],
             'summary': 'Chausseestraße', 'weight': 140.1, 'duration': 140.1, 'distance': 700.7}
osrm_wps = [{'hint': 'KSoKADRYroqUBAEAEAAAABkAAAAGAAAAAAAAABhnCQCLtwAA_0vMAKlYIQM8TMwArVghAwEA', 'distance': 4.2,
             'name': 'Friedrichstraße', 'location': ll(P[0])},
            {'hint': 'XB4KAGg_roqUBAEAEAAAABkAAAAGAAAAAAAAABhnCQCLtwAA', 'distance': 2.1, 'name': 'Invalidenstraße',
             'location': ll(P[5])}]
osrm_one = {'code': 'Ok', 'routes': [{'geometry': polyline6(P), 'legs': [
    {'steps': osrm_leg1['steps'][:2] + osrm_leg2['steps'][1:], 'summary': 'Friedrichstraße', 'weight': 260.5,
     'duration': 260.5, 'distance': 1500.9}], 'weight_name': 'routability', 'weight': 260.5, 'duration': 260.5,
    'distance': 1500.9}], 'waypoints': osrm_wps}
write('osrm', 'route.json', osrm_one)
osrm_two = {'code': 'Ok', 'routes': [{'geometry': polyline6(P), 'legs': [osrm_leg1, osrm_leg2],
                                      'weight_name': 'routability', 'weight': 260.5, 'duration': 260.5,
                                      'distance': 1500.9}], 'waypoints': osrm_wps[:1] + [
    {'hint': 'AAAA', 'distance': 0.5, 'name': 'Unter den Linden', 'location': ll(P[3])}] + osrm_wps[1:]}
# Pretty-printed, the route's geometry and duration after its legs and weight_name before them,
# "code" last.
pretty = reorder(osrm_two, last=('code',))
pretty['routes'] = [reorder(pretty['routes'][0], first=('distance', 'weight_name', 'weight', 'legs'),
                            last=('geometry', 'duration'))]
write('osrm', 'route_two_legs_pretty.json', pretty, pretty=True)
osrm_trip = {'code': 'Ok', 'trips': [{'geometry': polyline6(P), 'legs': [osrm_leg1, osrm_leg2],
                                      'weight_name': 'routability', 'weight': 270.0, 'duration': 270.0,
                                      'distance': 1500.9}],
             'waypoints': [dict(w, waypoint_index=i, trips_index=0) for i, w in enumerate(osrm_two['waypoints'])]}
write('osrm', 'trip.json', osrm_trip)
write('osrm', 'no_route.json', {'code': 'NoRoute', 'message': 'Impossible route between points', 'routes': []})

# ---- Mapbox (directions v5 and optimized trips v1 API reference examples) ------------------------
def mb_step(loc, instruction, ptype, name, modifier=None, geom=None):
    m = {'type': ptype, 'instruction': instruction, 'bearing_after': 0, 'bearing_before': 0, 'location': ll(loc)}
    if modifier:
        m['modifier'] = modifier
    return {'intersections': [{'entry': [True], 'bearings': [0], 'duration': 1.2, 'location': ll(loc)}],
            'maneuver': m, 'name': name, 'duration': 30.1, 'distance': 200.4, 'driving_side': 'right',
            'weight': 30.1, 'mode': 'driving', 'geometry': polyline6(geom or [loc, loc])}


mb_leg1 = {'via_waypoints': [], 'admins': [{'iso_3166_1_alpha3': 'DEU', 'iso_3166_1': 'DE'}], 'weight': 120.0,
           'duration': 110.2, 'steps': [
               mb_step(after(0), 'Drive north on Friedrichstraße.', 'depart', 'Friedrichstraße', geom=P[0:2]),
               mb_step(after(2), 'Turn left onto Unter den Linden.', 'turn', 'Unter den Linden', 'left', P[2:4]),
               mb_step(P[3], 'You have arrived at your 1st destination.', 'arrive', 'Unter den Linden')],
           'distance': 800.2, 'summary': 'Friedrichstraße, Unter den Linden'}
mb_leg2 = {'via_waypoints': [], 'admins': [{'iso_3166_1_alpha3': 'DEU', 'iso_3166_1': 'DE'}], 'weight': 140.0,
           'duration': 130.3, 'steps': [
               mb_step(after(3), 'Drive north on Chausseestraße.', 'depart', 'Chausseestraße', geom=P[3:5]),
               mb_step(after(4), 'Enter the roundabout and take the 2nd exit onto Invalidenstraße.', 'roundabout',
                       'Invalidenstraße', 'right', P[4:6]),
               mb_step(P[5], 'You have arrived at your destination.', 'arrive', 'Invalidenstraße')],
           'distance': 700.7, 'summary': 'Chausseestraße, Invalidenstraße'}
mb_wps = [{'distance': 3.1, 'name': 'Friedrichstraße', 'location': ll(P[0])},
          {'distance': 1.2, 'name': 'Unter den Linden', 'location': ll(P[3])},
          {'distance': 2.4, 'name': 'Invalidenstraße', 'location': ll(P[5])}]
mb_route = {'weight_name': 'auto', 'weight': 260.0, 'duration': 240.5, 'distance': 1500.9,
            'legs': [mb_leg1, mb_leg2], 'geometry': polyline6(P)}
write('mapbox', 'directions.json', {'routes': [mb_route], 'waypoints': mb_wps, 'code': 'Ok',
                                    'uuid': 'cjd2mmd4q0bzz3vmgm0tgmcom'})
# Pretty-printed: geometry first, the legs last, and a leg's step geometries before it.
pretty_route = reorder(mb_route, first=('geometry', 'duration'), last=('weight_name', 'legs'))
write('mapbox', 'directions_pretty.json', {'code': 'Ok', 'waypoints': mb_wps, 'routes': [pretty_route]}, pretty=True)
write('mapbox', 'optimized_trip.json', {
    'code': 'Ok', 'waypoints': [dict(w, waypoint_index=i, trips_index=0) for i, w in enumerate(mb_wps)],
    'trips': [{'geometry': polyline6(P), 'legs': [mb_leg1, mb_leg2], 'weight_name': 'routability', 'weight': 300.0,
               'duration': 250.4, 'distance': 1500.9}]})

# ---- Valhalla (the route action's documented JSON answer) -----------------------------------------
def vh_man(t, instruction, pre, post, begin, end, street=None):
    m = {'type': t, 'instruction': instruction, 'verbal_succinct_transition_instruction': pre,
         'verbal_pre_transition_instruction': pre, 'verbal_post_transition_instruction': post,
         'time': 60.2, 'length': 0.4, 'cost': 70.1, 'begin_shape_index': begin, 'end_shape_index': end,
         'travel_mode': 'drive', 'travel_type': 'car'}
    if street:
        m['street_names'] = [street]
    return m


def vh_summary(time, length):
    return {'has_time_restrictions': False, 'has_toll': False, 'has_highway': False, 'has_ferry': False,
            'min_lat': 52.517037, 'min_lon': 13.38886, 'max_lat': 52.529407, 'max_lon': 13.397634,
            'time': time, 'length': length, 'cost': time * 1.2}


vh_leg1 = {'maneuvers': [
    vh_man(1, 'Drive north on Friedrichstraße.', 'Drive north on Friedrichstraße.', 'Continue for 300 meters.', 0, 2,
           'Friedrichstraße'),
    vh_man(15, 'Turn left onto Unter den Linden.', 'Turn left onto Unter den Linden.', 'Continue for 200 meters.', 2, 3,
           'Unter den Linden'),
    vh_man(5, 'You have arrived at your destination.', 'You have arrived at your destination.', '', 3, 3)],
    'summary': vh_summary(120.4, 0.8), 'shape': polyline6(LEG1)}
vh_leg2 = {'maneuvers': [
    vh_man(1, 'Drive north on Chausseestraße.', 'Drive north on Chausseestraße.', 'Continue for 400 meters.', 0, 1,
           'Chausseestraße'),
    vh_man(26, 'Enter the roundabout and take the 2nd exit.', 'Enter the roundabout and take the 2nd exit.',
           'Then you will arrive.', 1, 2),
    vh_man(4, 'You have arrived at your destination.', 'You have arrived at your destination.', '', 2, 2)],
    'summary': vh_summary(140.1, 0.7), 'shape': polyline6(LEG2)}
vh_locs = [{'type': 'break', 'lat': P[0][0], 'lon': P[0][1], 'original_index': 0},
           {'type': 'through', 'lat': P[3][0], 'lon': P[3][1], 'original_index': 1},
           {'type': 'break', 'lat': P[5][0], 'lon': P[5][1], 'original_index': 2}]
vh_one = [
    vh_man(1, 'Drive north on Friedrichstraße.', 'Drive north on Friedrichstraße.', 'Continue for 300 meters.', 0, 2,
           'Friedrichstraße'),
    vh_man(15, 'Turn left onto Unter den Linden.', 'Turn left onto Unter den Linden.', 'Continue for 200 meters.', 2, 4,
           'Unter den Linden'),
    vh_man(26, 'Enter the roundabout and take the 2nd exit.', 'Enter the roundabout and take the 2nd exit.',
           'Then you will arrive.', 4, 5),
    vh_man(4, 'You have arrived at your destination.', 'You have arrived at your destination.', '', 5, 5)]
write('valhalla', 'route.json', {'trip': {'locations': [vh_locs[0], vh_locs[2]], 'legs': [
    {'maneuvers': vh_one, 'summary': vh_summary(260.5, 1.5),
     'shape': polyline6(P)}], 'summary': vh_summary(260.5, 1.5), 'status_message': 'Found route between points',
    'status': 0, 'units': 'kilometers', 'language': 'en-US'}, 'id': 'my_work_route'})
# Two legs (a via point of type "break" splits the trip); the trip's summary after its legs.
two = {'trip': {'locations': vh_locs, 'legs': [vh_leg1, vh_leg2], 'summary': vh_summary(260.5, 1.5),
                'status_message': 'Found route between points', 'status': 0, 'units': 'kilometers',
                'language': 'en-US'}, 'id': 'two_legs'}
write('valhalla', 'route_two_legs.json', two)
# Pretty-printed, the trip's summary first and each leg's shape before its manoeuvres.
two_pretty = {'id': 'two_legs', 'trip': reorder(two['trip'], first=('summary', 'language'))}
two_pretty['trip']['legs'] = [reorder(l, first=('shape', 'summary')) for l in two['trip']['legs']]
write('valhalla', 'route_two_legs_pretty.json', two_pretty, pretty=True)

# ---- HERE (routing v8 developer guide: "Calculate a route" with turn-by-turn actions) -------------
def here_action(action, offset, direction=None, next_road=None, current=None):
    a = {'action': action, 'duration': 40, 'length': 300, 'offset': offset}
    if direction:
        a['direction'] = direction
        a['severity'] = 'quite'
    if current:
        a['currentRoad'] = {'type': 'street', 'name': [{'value': current, 'language': 'de'}]}
    if next_road:
        a['nextRoad'] = {'type': 'street', 'name': [{'value': next_road, 'language': 'de'}]}
    return a


def here_section(sid, points, actions, duration, tolls=None):
    s = {'id': sid, 'type': 'vehicle',
         'departure': {'time': '2026-12-13T10:00:00+01:00', 'place': {'type': 'place', 'location': {
             'lat': points[0][0], 'lng': points[0][1]}}},
         'arrival': {'time': '2026-12-13T10:04:00+01:00', 'place': {'type': 'place', 'location': {
             'lat': points[-1][0], 'lng': points[-1][1]}}},
         'summary': {'duration': duration, 'length': 800, 'baseDuration': duration - 20},
         'polyline': flexpolyline(points), 'turnByTurnActions': actions, 'transport': {'mode': 'car'}}
    if tolls is not None:
        s['tolls'] = tolls
    return s


here_tolls = [{'countryCode': 'DEU', 'tollSystemRef': 0, 'tollSystem': 'TOLL COLLECT',
               'fares': [{'id': 'f1', 'name': 'TOLL COLLECT', 'price': {'type': 'value', 'currency': 'EUR',
                                                                          'value': 1.5}}]}]
here_one = {'routes': [{'id': 'r1', 'sections': [here_section('s1', P, [
    here_action('depart', 0),
    here_action('turn', 2, 'left', 'Unter den Linden', 'Friedrichstraße'),
    here_action('turn', 4, 'right', 'Invalidenstraße', 'Chausseestraße'),
    here_action('arrive', 5)], 263, here_tolls)]}]}
write('here', 'route.json', here_one)
here_two = {'routes': [{'id': 'r2', 'sections': [
    here_section('s1', LEG1, [here_action('depart', 0), here_action('turn', 2, 'left', 'Unter den Linden',
                                                                      'Friedrichstraße'),
                              here_action('arrive', 3)], 120, here_tolls),
    here_section('s2', LEG2, [here_action('depart', 0), here_action('turn', 1, 'right', 'Invalidenstraße',
                                                                      'Chausseestraße'),
                              here_action('arrive', 2)], 143)]}]}
write('here', 'route_two_sections.json', here_two)
here_pretty = {'routes': [{'sections': [reorder(s, first=('turnByTurnActions', 'polyline'), last=('summary',))
                                        for s in here_two['routes'][0]['sections']], 'id': 'r2'}]}
write('here', 'route_two_sections_pretty.json', here_pretty, pretty=True)

# ---- TomTom (Routing API "Calculate Route" response example) -----------------------------------
def tt_points(points):
    return [{'latitude': p[0], 'longitude': p[1]} for p in points]


def tt_instruction(index, itype, message, street=None):
    pos = P[min(index, len(P) - 1)]
    i = {'routeOffsetInMeters': 100 * index, 'travelTimeInSeconds': 20 * index,
         'point': {'latitude': pos[0], 'longitude': pos[1]}, 'pointIndex': index, 'instructionType': itype,
         'drivingSide': 'RIGHT', 'maneuver': itype, 'message': message}
    if street:
        i['street'] = street
    return i


tt_guidance = {'instructions': [tt_instruction(0, 'DEPART', 'Leave from Friedrichstraße'),
                                tt_instruction(2, 'TURN_LEFT', 'Turn left onto Unter den Linden', 'Unter den Linden'),
                                tt_instruction(6, 'ARRIVE', 'You have arrived at Invalidenstraße')],
               'instructionGroups': [{'firstInstructionIndex': 0, 'lastInstructionIndex': 2,
                                      'groupLengthInMeters': 1500, 'groupMessage': 'Leave from Friedrichstraße'}]}
tt_route = {'summary': {'lengthInMeters': 1500, 'travelTimeInSeconds': 254, 'trafficDelayInSeconds': 0,
                        'departureTime': '2026-12-13T10:00:00+01:00', 'arrivalTime': '2026-12-13T10:04:14+01:00'},
            'legs': [{'summary': {'lengthInMeters': 800, 'travelTimeInSeconds': 120, 'trafficDelayInSeconds': 0},
                      'points': tt_points(LEG1)},
                     {'summary': {'lengthInMeters': 700, 'travelTimeInSeconds': 134, 'trafficDelayInSeconds': 0},
                      'points': tt_points(LEG2)}],
            'sections': [{'startPointIndex': 0, 'endPointIndex': 6, 'sectionType': 'TRAVEL_MODE', 'travelMode': 'car'}],
            'guidance': tt_guidance}
write('tomtom', 'route.json', {'formatVersion': '0.0.12', 'routes': [
    {'summary': tt_route['summary'], 'legs': [{'summary': tt_route['summary'], 'points': tt_points(P)}],
     'sections': tt_route['sections'], 'guidance': {'instructions': [
         tt_instruction(0, 'DEPART', 'Leave from Friedrichstraße'),
         tt_instruction(2, 'TURN_LEFT', 'Turn left onto Unter den Linden', 'Unter den Linden'),
         tt_instruction(5, 'ARRIVE', 'You have arrived at Invalidenstraße')], 'instructionGroups': []}}]})
write('tomtom', 'route_two_legs.json', {'formatVersion': '0.0.12', 'routes': [tt_route]})
write('tomtom', 'route_two_legs_pretty.json', {'routes': [reorder(tt_route, first=('guidance', 'legs'))],
                                               'formatVersion': '0.0.12'}, pretty=True)

# ---- PTV (Routing API v1 "Calculate a route" with POLYLINE and MANEUVER_EVENTS) -------------------
def ptv_event(i, meters, description, mtype):
    return {'latitude': P[i][0], 'longitude': P[i][1], 'distanceFromStart': meters, 'travelTimeFromStart': meters / 8,
            'countryCode': 'DE', 'maneuver': {'description': description, 'maneuverType': mtype, 'roadName': ''}}


def ptv_answer(events):
    return {'distance': 1520, 'travelTime': 254, 'trafficDelay': 12, 'violated': False,
            'polyline': json.dumps({'type': 'LineString', 'coordinates': [ll(p) for p in P]}, separators=(',', ':')),
            'events': events,
            'monetaryCosts': {'totalCost': 3.21, 'distanceCost': 1.5, 'workingTimeCost': 1.71, 'tollCost': 0},
            'toll': {'costs': {'convertedPrice': {'price': 0, 'currency': 'EUR'}}, 'sections': [], 'systems': []}}


ptv_events = [ptv_event(0, 0, 'Start at Friedrichstraße', 'DEPART'),
              {'latitude': P[1][0], 'longitude': P[1][1], 'distanceFromStart': 120, 'travelTimeFromStart': 15,
               'countryCode': 'DE', 'utcOffset': 60, 'border': {'countryCode': 'DE'}},
              ptv_event(2, 420, 'Turn left onto Unter den Linden', 'TURN_LEFT'),
              ptv_event(5, 1520, 'You have reached your destination', 'ARRIVE')]
write('ptv', 'route.json', ptv_answer(ptv_events))
pretty = reorder(ptv_answer(ptv_events), first=('events', 'toll', 'polyline'))
write('ptv', 'route_pretty.json', pretty, pretty=True)
