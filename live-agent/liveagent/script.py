"""Script extraction from typed text or a share text: the words without the link and the app's boilerplate."""
import collections
import re

LINK = re.compile(r"https?://\S+", re.I)
# "7.66 复制打开抖音，看看【…】" and the share code at the end ("abc:/ 08/09 Xyz:/").
SHARE_LEAD = re.compile(r"^\s*\d+(\.\d+)?\s*")
OPEN_APP = re.compile(r"(复制打开|打开)[^，,\s【]{0,8}[，,]?\s*(看看|查看)?")
SHARE_CODE = re.compile(r"\s[\w@.]{1,12}:/\s*(\d{2}/\d{2})?[^\u4e00-\u9fff]*$")
TITLE_BRACKET = re.compile(r"【([^】]{1,60})】")
HASHTAG = re.compile(r"#\s*([^#\s，。！？,.!?]{1,20})")
HAN_RUN = re.compile(r"[\u4e00-\u9fff]+")


def clean_share_text(text):
    text = LINK.sub(" ", text)
    text = SHARE_CODE.sub("", text)
    text = SHARE_LEAD.sub("", text)
    text = OPEN_APP.sub("", text, count=1)
    return re.sub(r"[ \t]+", " ", text).strip(" ，,")


def title_of(text):
    m = TITLE_BRACKET.search(text)
    if m:
        title = m.group(1)
        title = re.sub(r"^.{0,20}的作品$", "", title) or title
        return title.strip()
    first = re.split(r"[。！？!?\n]", text.strip(), maxsplit=1)[0]
    return first[:20].strip()


def keywords_of(text, limit=5):
    tags = [t.strip() for t in HASHTAG.findall(text) if t.strip()]
    if tags:
        return list(dict.fromkeys(tags))[:limit]
    counts = collections.Counter()
    for run in HAN_RUN.findall(text):
        for i in range(len(run) - 1):
            counts[run[i:i + 2]] += 1
    return [w for w, n in counts.most_common(limit) if n >= 2]


def extract(text):
    body = clean_share_text(text)
    spoken = HASHTAG.sub("", TITLE_BRACKET.sub(lambda m: m.group(1) + " ", body)).strip(" ，,")
    spoken = re.sub(r"\s+", " ", spoken).strip()
    return {"text": spoken, "title": title_of(body), "keywords": keywords_of(body)}
