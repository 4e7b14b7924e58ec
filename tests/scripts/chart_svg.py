#!/usr/bin/env python3
"""Reads back what a chart of scripts/chart.sh draws, from its SVG alone.

    chart_svg.py FILE.svg

Prints the document's title and the chart's, the labelled events on the time axis and the
times marked as a value set without an event, then each
panel: its y label lines, its tick labels, and its series as the values it holds from one time
to the next, in the axis' units, read off the drawn line through the panel's own tick labels (a
panel whose tick labels are words, a status, as the word nearest). Exits 1, saying why, when
the file is not XML, or a panel does not hold exactly one drawn series or has no y label.
"""
import math
import re
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
SILENT = "rgb(127, 159, 224)"
SILENT_BAND = "rgb(227, 234, 250)"


def fail(text):
    print("chart_svg.py: " + text, file=sys.stderr)
    sys.exit(1)


def points(d):
    """The subpaths of a path's d: lists of (x, y) in pixels, M starting a new one."""
    paths = []
    for verb, x, y in re.findall(r"([ML])\s*(-?[\d.]+),(-?[\d.]+)", d):
        if verb == "M":
            paths.append([])
        paths[-1].append((float(x), float(y)))
    return paths


def text_of(group):
    return "".join(group.itertext()).strip()


def scale(tics):
    """The map from pixels to values through the two tics farthest apart."""
    if len(tics) < 2:
        fail("an axis with fewer than two numbered tics")
    (p0, v0), (p1, v1) = min(tics), max(tics)
    return lambda p: v0 + (p - p0) * (v1 - v0) / (p1 - p0)


def rounded(value, span):
    """`value` to three significant digits of `span`, as text."""
    digits = max(0, 3 - math.ceil(math.log10(span))) if span > 0 else 3
    text = "%.*f" % (digits, value)
    return text.rstrip("0").rstrip(".") if "." in text else text


def value_text(value, span):
    return value if isinstance(value, str) else rounded(value, span)


def new_panel():
    return {"ytics": [], "words": [], "xtics": [], "events": [], "labels": [], "series": []}


def main():
    if len(sys.argv) != 2:
        fail("usage: chart_svg.py FILE.svg")
    try:
        root = ElementTree.parse(sys.argv[1]).getroot()
    except (OSError, ElementTree.ParseError) as error:
        fail("%s is not XML: %s" % (sys.argv[1], error))

    canvas = root.find(SVG + "g[@id='gnuplot_canvas']")
    if canvas is None:
        fail("no gnuplot canvas")
    # In drawing order, each panel's axes, tics and labels, then its series; what follows a
    # series is the next panel's.
    panels = [new_panel()]
    xlabel = None
    heading = None
    silent = []
    for group in canvas.findall(SVG + "g"):
        axes = panels[-1]
        if group.get("id", "").startswith("gnuplot_plot_"):
            axes["series"].append(group)
            continue
        if len(group) == 0:
            continue
        if axes["series"]:
            axes = new_panel()
            panels.append(axes)
        path = group.find(SVG + "path")
        if len(panels) == 1:
            # The light dashes where a value changed without an event.
            silent += [(line[0][0],) for dashes in group.iter(SVG + "path")
                       if dashes.get("stroke") == SILENT for line in points(dashes.get("d"))]
            for band in group.iter(SVG + "polygon"):
                if band.get("fill") == SILENT_BAND:
                    xs = [float(x) for x in re.findall(r"(-?[\d.]+),", band.get("points"))]
                    silent.append((min(xs), max(xs)))
        for label in group.findall(SVG + "g"):
            transform = label.get("transform", "")
            text = text_of(label)
            if "rotate(270)" in transform:
                axes["labels"].append(text)
            elif "rotate(-60)" in transform:
                if text and path is not None:
                    axes["events"].append((points(path.get("d"))[0][0][0], text))
            elif text.startswith("time"):
                xlabel = text
            elif path is not None and re.fullmatch(r"-?[\d.]+(e[-+]\d+)?", text):
                (x0, y0), (x1, y1) = points(path.get("d"))[0][:2]
                if y0 == y1:
                    axes["ytics"].append((y0, float(text)))
                else:
                    axes["xtics"].append((x0, float(text)))
            elif path is not None and text:
                (x0, y0), (x1, y1) = points(path.get("d"))[0][:2]
                if y0 == y1:
                    axes["words"].append((y0, text))
            elif path is None and text and heading is None and not axes["labels"]:
                heading = text
    if not panels[-1]["series"]:
        panels.pop()
    if not panels:
        fail("no panel drawn")

    xtics = panels[-1]["xtics"]
    to_seconds = scale(xtics)
    span_x = max(v for _, v in xtics) - min(v for _, v in xtics)
    title = root.find(SVG + "title")
    print("title: %s / %s" % (title.text if title is not None else None, heading))
    print("time axis: %s" % xlabel)
    print("events: " + " | ".join("%s %s" % (rounded(to_seconds(x), span_x), text)
                                  for x, text in panels[0]["events"]))
    silent.sort()
    print("set without an event: " + " | ".join("-".join(rounded(to_seconds(x), span_x)
                                                         for x in times) for times in silent))
    for number, panel in enumerate(panels, 1):
        if len(panel["series"]) != 1:
            fail("panel %d holds %d series" % (number, len(panel["series"])))
        if not panel["labels"]:
            fail("panel %d has no y label" % number)
        print("panel: " + " / ".join(panel["labels"]))
        if panel["words"]:
            print("  tics: " + ", ".join(text for _, text in sorted(panel["words"])[::-1]))
            span_y = 1

            def to_value(y, words=panel["words"]):
                return min(words, key=lambda word: abs(word[0] - y))[1]
        else:
            print("  tics: " + ", ".join("%g" % v for _, v in sorted(panel["ytics"])[::-1]))
            to_value = scale(panel["ytics"])
            span_y = max(v for _, v in panel["ytics"]) - min(v for _, v in panel["ytics"])
        for path in panel["series"][0].iter(SVG + "path"):
            for subpath in points(path.get("d")):
                # A step line: each horizontal run is a value held from one time to the next.
                runs = []
                for x, y in subpath:
                    if runs and runs[-1][2] == y:
                        runs[-1][1] = x
                    else:
                        runs.append([x, x, y])
                print("  " + ", ".join("%s-%s: %s" % (rounded(to_seconds(x0), span_x),
                                                      rounded(to_seconds(x1), span_x),
                                                      value_text(to_value(y), span_y))
                                       for x0, x1, y in runs))


main()
