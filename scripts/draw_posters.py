#!/usr/bin/python3
"""Draws the invite-poster backgrounds that ship with the product (committed; run again to redraw).

web/public/invite/poster-bg.jpg and poster-bg-2.jpg are the client's built-in backgrounds; the two
under dev/platform/devplatform/static/posters/ are the dev platform server's poster templates.
The lower right corner stays quiet: the client puts the QR code there.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
W, H = 750, 1334
FONTS = ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")


def font(size):
    for path in FONTS:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    sys.exit("no CJK font: install fonts-noto-cjk")


def gradient(top, bottom):
    img = Image.new("RGB", (W, H))
    px = img.load()
    for y in range(H):
        t = y / (H - 1)
        row = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        for x in range(W):
            px[x, y] = row
    return img


def glow(img, circles):
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    for cx, cy, r, colour in circles:
        d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=colour)
    layer = layer.filter(ImageFilter.GaussianBlur(60))
    return Image.alpha_composite(img.convert("RGBA"), layer)


def text_block(img, lines, top, accent):
    d = ImageDraw.Draw(img)
    y = top
    for text, size, colour in lines:
        f = font(size)
        d.text((64, y), text, font=f, fill=colour)
        y += round(size * 1.45)
    d.rounded_rectangle((64, y + 10, 184, y + 18), radius=4, fill=accent)
    return y + 40


def overlay(img, paint):
    # translucent shapes need a layer of their own: drawn straight onto RGB they come out opaque
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    paint(ImageDraw.Draw(layer))
    return Image.alpha_composite(img.convert("RGBA"), layer)


def features(img, top, items, card, ink):
    def cards(d):
        for i in range(len(items)):
            y = top + i * 96
            d.rounded_rectangle((64, y, 470, y + 72), radius=22, fill=card)
    img = overlay(img, cards).convert("RGB")
    d = ImageDraw.Draw(img)
    f = font(30)
    for i, item in enumerate(items):
        y = top + i * 96
        d.ellipse((88, y + 24, 112, y + 48), fill=ink)
        d.text((132, y + 14), item, font=f, fill=(255, 255, 255))
    return img


def waves(img, colour, base):
    def lines(d):
        for k in range(4):
            pts = [(x, base + k * 46 + 24 * math.sin(x / 90 + k)) for x in range(0, W + 10, 10)]
            d.line(pts, fill=colour, width=3)
    return overlay(img, lines)


def draw(path, top, bottom, circles, accent, card, lines, items):
    img = waves(glow(gradient(top, bottom), circles), (255, 255, 255, 40), 1040).convert("RGB")
    y = text_block(img, lines, 150, accent)
    img = features(img, y + 60, items, card, accent)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, "JPEG", quality=82, optimize=True, progressive=True)
    print(path, os.path.getsize(path), "bytes")


ITEMS = ["AI 对话与文案改写", "图片 · 视频 · 短剧生成", "数字人口播一键成片"]


def main():
    draw(os.path.join(ROOT, "web/public/invite/poster-bg.jpg"), (30, 27, 75), (88, 28, 135),
         [(620, 220, 220, (99, 102, 241, 150)), (120, 980, 260, (236, 72, 153, 110))],
         (250, 204, 21), (255, 255, 255, 36),
         [("QEL AI智能体", 76, (255, 255, 255)), ("一个人，就是一支内容团队", 40, (224, 231, 255))], ITEMS)
    draw(os.path.join(ROOT, "web/public/invite/poster-bg-2.jpg"), (6, 78, 59), (15, 23, 42),
         [(600, 300, 240, (16, 185, 129, 140)), (160, 1100, 220, (14, 165, 233, 120))],
         (52, 211, 153), (255, 255, 255, 30),
         [("QEL AI智能体", 76, (255, 255, 255)), ("短视频、口播、获客，一站搞定", 40, (209, 250, 229))], ITEMS)
    posters = os.path.join(ROOT, "dev/platform/devplatform/static/posters")
    draw(os.path.join(posters, "sunrise.jpg"), (124, 45, 18), (190, 24, 93),
         [(600, 260, 240, (251, 146, 60, 150))], (254, 240, 138), (255, 255, 255, 34),
         [("QEL AI智能体", 72, (255, 255, 255)), ("邀请你一起玩转 AI 创作", 40, (255, 237, 213))], ITEMS)
    draw(os.path.join(posters, "ocean.jpg"), (12, 74, 110), (30, 58, 138),
         [(560, 240, 250, (56, 189, 248, 140))], (125, 211, 252), (255, 255, 255, 30),
         [("QEL AI智能体", 72, (255, 255, 255)), ("注册即送体验，充值享推广福利", 40, (224, 242, 254))], ITEMS)


if __name__ == "__main__":
    main()
