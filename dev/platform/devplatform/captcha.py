"""Image captchas: a Pillow picture of four characters; each answer is checked once, then spent."""
import base64
import io
import random
import secrets

from PIL import Image, ImageDraw, ImageFont

# Only characters that no tilt or noise turns into another. Left out: 0 O Q D, 1 I L J,
# 2 Z, 5 S, 8 B, U V, and G (like 6) and R (like A).
ALPHABET = "ACEFHKMNPTWXY34679"
LIFETIME = 300
# Drawn at twice the size it is shown at (136 by 40 pixels), so it stays sharp on dense screens.
WIDTH, HEIGHT = 272, 80
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def _font():
    try:
        return ImageFont.truetype(FONT, 50)
    except OSError:
        return ImageFont.load_default()


def draw(answer, rng=random):
    image = Image.new("RGB", (WIDTH, HEIGHT), (243, 244, 246))
    pen = ImageDraw.Draw(image)
    for _ in range(5):
        pen.line([(rng.randrange(WIDTH), rng.randrange(HEIGHT)) for _ in range(2)],
                 fill=tuple(rng.randrange(150, 210) for _ in range(3)), width=2)
    font = _font()
    cell = (WIDTH - 24) // len(answer)
    for i, ch in enumerate(answer):
        glyph = Image.new("L", (cell, HEIGHT), 0)
        ImageDraw.Draw(glyph).text((cell / 2, HEIGHT / 2), ch, font=font, fill=255, anchor="mm")
        glyph = glyph.rotate(rng.uniform(-12, 12), resample=Image.Resampling.BICUBIC)
        colour = tuple(rng.randrange(20, 100) for _ in range(3))
        image.paste(Image.new("RGB", glyph.size, colour), (12 + i * cell, rng.randrange(-4, 5)), glyph)
    for _ in range(120):
        pen.point((rng.randrange(WIDTH), rng.randrange(HEIGHT)),
                  fill=tuple(rng.randrange(120, 210) for _ in range(3)))
    out = io.BytesIO()
    image.save(out, format="PNG")
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode("ascii")


def create(db, now):
    db.execute("DELETE FROM captchas WHERE expires_at < ?", (now,))
    captcha_id = secrets.token_urlsafe(16)
    answer = "".join(secrets.choice(ALPHABET) for _ in range(4))
    db.execute("INSERT INTO captchas (id, answer, expires_at) VALUES (?, ?, ?)",
               (captcha_id, answer, now + LIFETIME))
    return captcha_id, draw(answer)


def answer_of(db, captcha_id, now):
    row = db.execute("SELECT answer FROM captchas WHERE id = ? AND expires_at >= ?",
                     (captcha_id, now)).fetchone()
    return row["answer"] if row else None


def check(db, captcha_id, typed, now):
    """True when `typed` answers the captcha; right or wrong, the captcha is spent."""
    row = db.execute("DELETE FROM captchas WHERE id = ? RETURNING answer, expires_at",
                     (captcha_id,)).fetchone()
    if row is None or row["expires_at"] < now:
        return False
    return secrets.compare_digest(row["answer"].encode(), typed.strip().upper().encode())
