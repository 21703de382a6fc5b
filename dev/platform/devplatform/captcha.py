"""Image captchas: a Pillow picture of four characters; each answer is checked once, then spent."""
import base64
import io
import random
import secrets

from PIL import Image, ImageDraw, ImageFont

# no 0/O, 1/I/L: the picture must be readable
ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"
LIFETIME = 300
WIDTH, HEIGHT = 120, 40


def draw(answer, rng=random):
    image = Image.new("RGB", (WIDTH, HEIGHT), (243, 244, 246))
    pen = ImageDraw.Draw(image)
    for _ in range(6):
        pen.line([(rng.randrange(WIDTH), rng.randrange(HEIGHT)) for _ in range(2)],
                 fill=tuple(rng.randrange(120, 200) for _ in range(3)), width=1)
    font = ImageFont.load_default()
    for i, ch in enumerate(answer):
        # the built-in bitmap font is small: draw each glyph alone, enlarge and tilt it
        glyph = Image.new("L", (12, 14), 0)
        ImageDraw.Draw(glyph).text((3, 1), ch, font=font, fill=255)
        glyph = glyph.resize((36, 42), Image.Resampling.BICUBIC).rotate(rng.uniform(-20, 20), expand=False)
        colour = tuple(rng.randrange(20, 110) for _ in range(3))
        image.paste(Image.new("RGB", glyph.size, colour), (6 + i * 27, rng.randrange(-4, 2)), glyph)
    for _ in range(80):
        pen.point((rng.randrange(WIDTH), rng.randrange(HEIGHT)),
                  fill=tuple(rng.randrange(60, 200) for _ in range(3)))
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
