#!/usr/bin/env python3
"""Regenerates tests/data/weather/records.csv: every record of every weather answer fixture, read
by Python's own JSON parser, so that the weather client's reading is checked against a parser
made for the job rather than against values typed by hand.

One row per record: the fixture, the record's index, the record count of the answer, and the
record's values as the answer gives them (unrounded; the test rounds them as the client does).
The rules that pick a value are the service's documented layouts:
  - a "list" with a count ("cnt", else "count") gives one record per item (at most the count);
    otherwise the whole answer is one record;
  - an item without coordinates takes the id, name and position of the answer's "city" block;
  - values: "main" block or, in daily items, "temp" object (day, min, max) and the item's own
    pressure, humidity, speed, deg, clouds; clouds "all" or "today"; rain and snow "3h", else
    "1h", else a plain number; the first object of "weather"; texts in lower case.
Missing values are written as empty fields. Usage: scripts/make_weather_tables.py
"""
import csv
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'tests', 'data', 'weather')
FIXTURES = ['current.json', 'current_reordered.json', 'forecast.json', 'daily.json', 'box.json',
            'find.json', 'group.json',
            # Answers the service really sent (tests/data/weather/real/README.md).
            'real/current_london.json', 'real/forecast_bethnal_green.json', 'real/daily_london.json',
            'real/box_libya.json']
COLUMNS = ['fixture', 'index', 'count', 'dt', 'id', 'name', 'lat', 'lon', 'weather_id', 'main',
           'description', 'icon', 'temp', 'temp_min', 'temp_max', 'pressure', 'humidity',
           'sea_level', 'grnd_level', 'visibility', 'speed', 'deg', 'clouds', 'rain', 'snow']


def lower_keys(value):
    if isinstance(value, dict):
        return {k.lower(): lower_keys(v) for k, v in value.items()}
    if isinstance(value, list):
        return [lower_keys(v) for v in value]
    return value


def number(value):
    return value if isinstance(value, (int, float)) and not isinstance(value, bool) else None


def volume(value):
    if isinstance(value, dict):
        for key in ('3h', '1h'):
            if number(value.get(key)) is not None:
                return value[key]
        return None
    return number(value)


def record(item):
    main = item.get('main') if isinstance(item.get('main'), dict) else {}
    temp = item.get('temp')
    wind = item.get('wind') if isinstance(item.get('wind'), dict) else {}
    clouds = item.get('clouds')
    weather = item.get('weather') or [{}]
    coord = item.get('coord') or {}
    first = weather[0] if isinstance(weather[0], dict) else {}
    row = {
        'dt': item.get('dt'), 'id': item.get('id'), 'name': item.get('name'),
        'lat': coord.get('lat'), 'lon': coord.get('lon'),
        'weather_id': first.get('id'), 'main': first.get('main'),
        'description': first.get('description'), 'icon': first.get('icon'),
        'temp': main.get('temp', temp.get('day') if isinstance(temp, dict) else number(temp)),
        'temp_min': main.get('temp_min', temp.get('min') if isinstance(temp, dict) else None),
        'temp_max': main.get('temp_max', temp.get('max') if isinstance(temp, dict) else None),
        'pressure': main.get('pressure', item.get('pressure')),
        'humidity': main.get('humidity', item.get('humidity')),
        'sea_level': main.get('sea_level', item.get('sea_level')),
        'grnd_level': main.get('grnd_level', item.get('grnd_level')),
        'visibility': item.get('visibility'),
        'speed': wind.get('speed', item.get('speed')), 'deg': wind.get('deg', item.get('deg')),
        'clouds': (clouds.get('all', clouds.get('today')) if isinstance(clouds, dict) else number(clouds)),
        'rain': volume(item.get('rain')), 'snow': volume(item.get('snow')),
    }
    for key in ('name', 'main', 'description', 'icon'):
        if row[key] is not None:
            row[key] = row[key].lower()
    return row


def records(answer):
    answer = lower_keys(answer)
    count = answer.get('cnt', answer.get('count'))
    if not isinstance(count, int) or count <= 0 or not isinstance(answer.get('list'), list):
        return [record(answer)]
    rows = [record(item) for item in answer['list'][:count]]
    city = answer.get('city') or {}
    place = {'id': city.get('id'), 'name': (city.get('name') or '').lower() or None,
             'lat': (city.get('coord') or {}).get('lat'), 'lon': (city.get('coord') or {}).get('lon')}
    for row in rows:
        if row['lat'] is None:
            row.update(place)
    return rows


def main():
    with open(os.path.join(DATA, 'records.csv'), 'w', newline='', encoding='utf-8') as out:
        writer = csv.writer(out, lineterminator='\n')
        writer.writerow(COLUMNS)
        for fixture in FIXTURES:
            with open(os.path.join(DATA, fixture), encoding='utf-8') as f:
                rows = records(json.load(f))
            for index, row in enumerate(rows):
                values = [fixture, index, len(rows)] + [row[c] for c in COLUMNS[3:]]
                writer.writerow(['' if v is None else v for v in values])


if __name__ == '__main__':
    main()
