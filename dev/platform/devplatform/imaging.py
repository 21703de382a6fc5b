"""Real pictures for generated images: the prompt drawn on a gradient at the asked ratio and resolution."""
import hashlib
import io
import os
import textwrap

from PIL import Image, ImageDraw, ImageFont

LONG_SIDE = {"0.5k": 512, "1k": 1024, "2k": 2048, "4k": 4096}
FONT_PATHS = (
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
)


def pixel_size(ratio, resolution):
    """Width and height: the long side from the resolution, the other from the ratio ("auto" is square)."""
    long_side = LONG_SIDE.get((resolution or "1k").lower(), 1024)
    try:
        w, h = (float(p) for p in ratio.split(":"))
        if w <= 0 or h <= 0:
            raise ValueError
    except (AttributeError, ValueError):
        w, h = 1.0, 1.0
    if w >= h:
        return long_side, max(1, round(long_side * h / w))
    return max(1, round(long_side * w / h)), long_side


def _colours(seed):
    digest = hashlib.sha256(seed.encode("utf-8")).digest()
    return tuple(digest[0:3]), tuple(digest[3:6])


def _font(size):
    for path in FONT_PATHS:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default(size)


def _wrap(prompt, width_chars):
    # CJK text has no spaces to break at; wrap by characters
    lines = []
    for paragraph in prompt.splitlines() or [""]:
        lines.extend(textwrap.wrap(paragraph, width_chars, break_long_words=True) or [""])
    return lines


def render(prompt, ratio, resolution, output_format="png", index=0, compression=100):
    """The encoded picture and its content type."""
    width, height = pixel_size(ratio, resolution)
    start, end = _colours("%s|%d" % (prompt, index))
    mask = Image.linear_gradient("L").resize((width, height))
    image = Image.composite(Image.new("RGB", (width, height), end), Image.new("RGB", (width, height), start), mask)
    draw = ImageDraw.Draw(image)
    short = min(width, height)
    font_size = max(12, short // 14)
    font = _font(font_size)
    margin = short // 10
    chars_per_line = max(4, (width - 2 * margin) // font_size)
    lines = _wrap(prompt.strip() or "QEL AI", chars_per_line)
    max_lines = max(1, (height - 2 * margin) // int(font_size * 1.4))
    if len(lines) > max_lines:
        lines = lines[:max_lines]
        lines[-1] = lines[-1][:-1] + "…"
    block = "\n".join(lines)
    box = draw.multiline_textbbox((0, 0), block, font=font, spacing=font_size // 3)
    x = (width - (box[2] - box[0])) / 2
    y = (height - (box[3] - box[1])) / 2
    draw.multiline_text((x + 2, y + 2), block, font=font, fill=(0, 0, 0), spacing=font_size // 3, align="center")
    draw.multiline_text((x, y), block, font=font, fill=(255, 255, 255), spacing=font_size // 3, align="center")
    label = "#%d · %s · %s" % (index + 1, ratio, (resolution or "1k").upper())
    draw.text((margin // 2, height - margin // 2 - font_size // 2), label, font=_font(max(10, font_size // 2)),
              fill=(255, 255, 255))
    out = io.BytesIO()
    if output_format == "jpeg":
        quality = max(1, min(95, int(compression or 0) or 1))
        image.save(out, "JPEG", quality=quality)
        return out.getvalue(), "image/jpeg"
    image.save(out, "PNG", compress_level=1)
    return out.getvalue(), "image/png"
