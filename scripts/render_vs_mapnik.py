#!/usr/bin/python3
"""Mapnik's side of scripts/render_vs_mapnik.sh: the bundled world map drawn by Mapnik.

The zoom-1 tiles of the archive are extracted to files (1/x/y.pbf, so that GDAL's MVT driver
reads their place from the path) and each of their layers becomes an OGR datasource. The style
matches apps/orvane-render/world/style.json at zoom 1: the same fill colours by the "color"
property, the coast and borders with their colours and widths (the border width interpolated at
zoom 1), the country names in DejaVu Sans with a white halo, the ocean over the world's square
and the empty-tile grey around it. The view is the renderer's default one (centre 20,0 at zoom 1,
512-pixel tiles) at each size.

For each size the map is built once, then render-and-save (mapnik.render into an image, then
Image.save) is timed REPEAT times in this process; Python's start-up and the building of the map
are not counted. Prints one line per size: "WxH wall1/cpu1 wall2/cpu2 ..." in seconds (cpu: the
process's processor time over the call, every thread counted).

Usage: render_vs_mapnik.py ARCHIVE OUTDIR REPEAT FORMAT WxH [WxH ...]
"""
import math
import os
import sys
import time
import zipfile

import mapnik

MERC = ("+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m "
        "+nadgrids=@null +wktext +no_defs")
HALF = 20037508.342789244
EMPTY_TILE = "#e0e0e0"  # the control's empty-tile colour
FILLS = [("c0", "#f3efe6"), ("c1", "#f0dcb4"), ("c2", "#d8e8b8"), ("c3", "#f3cdc3"), ("c4", "#cadaee")]
OTHER_FILL = "#e4d2ea"
TILE_PIXELS = 512
ZOOM = 1
CENTRE = (20.0, 0.0)


def extract_tiles(archive, folder):
    """Writes the archive's zoom-1 tiles as folder/1/x/y.pbf; answers their paths."""
    paths = []
    with zipfile.ZipFile(archive) as z:
        for name in z.namelist():
            parts = name.split("/")
            if len(parts) != 4 or parts[1] != str(ZOOM):
                continue
            path = os.path.join(folder, parts[1], parts[2], parts[3] + ".pbf")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(z.read(name))
            paths.append(path)
    if not paths:
        sys.exit("render_vs_mapnik.py: no zoom-%d tile in %s" % (ZOOM, archive))
    return sorted(paths)


def style_xml(tiles):
    width = 0.6 + (1.2 - 0.6) * ZOOM / 5  # borders: stops [[0, 0.6], [5, 1.2]]
    text_size = 9 + (14 - 9) * ZOOM / 5
    rules = "".join(
        '<Rule><Filter>[color] = \'%s\'</Filter><PolygonSymbolizer fill="%s"/></Rule>' % (k, c) for k, c in FILLS)
    rules += '<Rule><ElseFilter/><PolygonSymbolizer fill="%s"/></Rule>' % OTHER_FILL
    world = "POLYGON((-%f -%f, %f -%f, %f %f, -%f %f, -%f -%f))" % ((HALF,) * 10)
    layers = ['<Layer name="ocean" srs="%s"><StyleName>ocean</StyleName><Datasource>'
              '<Parameter name="type">csv</Parameter><Parameter name="inline">wkt\n"%s"\n</Parameter>'
              '</Datasource></Layer>' % (MERC, world)]
    for layer, styles in (("countries", ["countries"]), ("borders", ["coast", "borders"]), ("labels", ["names"])):
        for i, path in enumerate(tiles):
            layers.append('<Layer name="%s%d" srs="%s">%s<Datasource><Parameter name="type">ogr</Parameter>'
                          '<Parameter name="file">%s</Parameter><Parameter name="layer">%s</Parameter>'
                          '</Datasource></Layer>' % (layer, i, MERC, "".join("<StyleName>%s</StyleName>" % s
                                                                               for s in styles), path, layer))
    return """<Map srs="%s" background-color="%s">
<Style name="ocean"><Rule><PolygonSymbolizer fill="#aad3df"/></Rule></Style>
<Style name="countries">%s</Style>
<Style name="coast"><Rule><Filter>[kind] = 'coast'</Filter>
  <LineSymbolizer stroke="#6f9fb3" stroke-width="0.8"/></Rule></Style>
<Style name="borders"><Rule><Filter>[kind] = 'border'</Filter>
  <LineSymbolizer stroke="#9e8ea8" stroke-width="%g"/></Rule></Style>
<Style name="names"><Rule>
  <TextSymbolizer face-name="DejaVu Sans Book" size="%g" fill="#333333" halo-fill="#ffffff" halo-radius="1"
    placement="point">[name]</TextSymbolizer></Rule></Style>
%s
</Map>""" % (MERC, EMPTY_TILE, rules, width, text_size, "\n".join(layers))


def view(width, height):
    """The renderer's default view at this size: centre 20,0 at zoom 1."""
    metres_per_pixel = 2 * HALF / (TILE_PIXELS * 2 ** ZOOM)
    lat, lng = CENTRE
    cx = HALF * lng / 180
    cy = 6378137 * math.log(math.tan(math.pi / 4 + math.radians(lat) / 2))
    hw, hh = width * metres_per_pixel / 2, height * metres_per_pixel / 2
    return mapnik.Box2d(cx - hw, cy - hh, cx + hw, cy + hh)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    archive, out, repeat, fmt = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    mapnik.register_fonts("/usr/share/fonts/truetype/dejavu")
    xml = style_xml(extract_tiles(archive, os.path.join(out, "mapnik-tiles")))
    for size in sys.argv[5:]:
        width, height = (int(v) for v in size.split("x"))
        m = mapnik.Map(width, height)
        mapnik.load_map_from_string(m, xml)
        m.zoom_to_box(view(width, height))
        picture = os.path.join(out, "mapnik-%s.png" % size)
        times = []
        for _ in range(repeat):
            start, start_cpu = time.perf_counter(), time.process_time()
            image = mapnik.Image(width, height)
            mapnik.render(m, image)
            image.save(picture, fmt)
            times.append("%.4f/%.4f" % (time.perf_counter() - start, time.process_time() - start_cpu))
        print(size, " ".join(times), flush=True)


if __name__ == "__main__":
    main()
