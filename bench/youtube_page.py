#!/usr/bin/env python3
"""Reads the related videos of a saved watch page the short way, with the standard json module:
find the page data, parse it, pick the items. Prints the best time per read over a few rounds.
Usage: youtube_page.py PAGE [--repeat N]"""
import argparse
import json
import time

START = b"var ytInitialData = "
END = b";</script>"


def text_of(t):
    if not isinstance(t, dict):
        return ""
    if "simpleText" in t:
        return t["simpleText"]
    if "content" in t:
        return t["content"]
    return "".join(r.get("text", "") for r in t.get("runs", []))


def largest(thumbs):
    best, area = "", -1
    for t in thumbs:
        a = t.get("width", 0) * t.get("height", 0)
        if a >= area:
            best, area = t.get("url", ""), a
    return best


def items(entries, out):
    for item in entries:
        if "itemSectionRenderer" in item:
            items(item["itemSectionRenderer"].get("contents", []), out)
        elif "compactVideoRenderer" in item:
            r = item["compactVideoRenderer"]
            out.append({
                "id": r.get("videoId", ""),
                "title": text_of(r.get("title")),
                "length": text_of(r.get("lengthText")),
                "views": text_of(r.get("viewCountText")) or text_of(r.get("shortViewCountText")),
                "channel": text_of(r.get("longBylineText")),
                "thumb": largest(r.get("thumbnail", {}).get("thumbnails", [])),
            })
        elif "continuationItemRenderer" in item:
            out.append({"continuation": item["continuationItemRenderer"]["continuationEndpoint"]
                        ["continuationCommand"]["token"]})


def read(page):
    start = page.index(START) + len(START)
    end = page.index(END, start)
    data = json.loads(page[start:end].decode("utf-8"))
    results = (data["contents"]["twoColumnWatchNextResults"]["secondaryResults"]
               ["secondaryResults"]["results"])
    out = []
    items(results, out)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--repeat", type=int, default=50)
    args = parser.parse_args()
    with open(args.page, "rb") as f:
        page = f.read()
    best = float("inf")
    found = 0
    for _ in range(5):
        t0 = time.perf_counter()
        for _ in range(args.repeat):
            found = len(read(page))
        best = min(best, (time.perf_counter() - t0) / args.repeat)
    print(f"items {found}")
    print(f"per read {best * 1e6:.1f} us")


if __name__ == "__main__":
    main()
