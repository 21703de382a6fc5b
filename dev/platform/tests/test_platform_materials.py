"""The materials square: publishing with watermarked previews, the square's filters, and purchases
that move the price from buyer to author exactly once."""
import io
import sqlite3
import threading

import pytest
from PIL import Image

from conftest import Api
from devplatform import videos
from test_platform_videos import probe
from test_platform_wallet import card, ledger_sum_and_balance

DEMO = "demo@qelai.local"


def member(app, email, cents=0):
    """A newly registered member, with `cents` on the balance from a prepaid card."""
    other = Api(app.test_client())
    other.ok("POST", "/api/client/auth/register/send-code", {"email": email, **other.captcha()})
    other.token = other.ok("POST", "/api/client/auth/register", {
        "email": email, "code": other.last_code(email), "password": "Buyer12345", "agreedToTerms": True})["token"]
    if cents:
        other.ok("POST", "/api/client/recharge/card/redeem", {"redeemCode": card(other, cents / 100)})
    return other


def picture(colour=(200, 40, 40), size=(64, 48)):
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, "PNG")
    return out.getvalue()


def own_image(api, colour=(200, 40, 40)):
    """A picture of the member's on this server, as a full address."""
    data = api.ok("POST", "/api/client/media/upload",
                  data={"file": (io.BytesIO(picture(colour)), "work.png"), "category": "avatar"},
                  content_type="multipart/form-data")
    return "http://localhost" + data["url"]


@pytest.fixture(scope="module")
def clip():
    return videos.render_video("猫", "16:9", "480p", 4, "clip")


def own_video(api, content, name="oral.mp4"):
    """A video the member uploaded, as a full address (how the client hands over a local file)."""
    data = api.ok("POST", "/api/client/media/upload",
                  data={"file": (io.BytesIO(content), name, "video/mp4"), "category": "material"},
                  content_type="multipart/form-data")
    return "http://localhost" + data["url"]


def publish(api, **fields):
    body = {"sourceType": "image", "sourceRef": "task_1", "title": "海边日落", "description": "金色的海面",
            "mediaType": "image", "price": 2, "tags": ["风景"], **fields}
    if body["sourceType"] == "image" and "images" not in fields:
        body["images"] = [own_image(api)]
    return api.ok("POST", "/api/client/materials/item/publish", body)


def balance(api):
    return api.ok("GET", "/api/client/account/quota")["cashBalance"]


def fetch(api, address):
    resp = api.client.get(address.replace("http://localhost", ""))
    assert resp.status_code == 200
    return resp.data


def test_publishing_an_image_lists_a_watermarked_preview_and_keeps_the_original_for_buyers(api, app):
    api.login()
    original = own_image(api, (10, 120, 200))
    published = publish(api, images=[original, own_image(api, (20, 20, 20))])
    key = published["materialKey"]
    assert len(key) == 16 and key.startswith("mat-")
    assert published["owned"] is True and published["imageCount"] == 2
    # the preview is a new, marked picture; the original is a copy of what was published
    preview = Image.open(io.BytesIO(fetch(api, published["previewUrl"])))
    assert preview.format == "JPEG" and preview.convert("RGB").getpixel((0, 0)) != (10, 120, 200)
    assert fetch(api, published["downloadUrls"][0]) == fetch(api, original)
    assert published["downloadUrls"][0] != original

    stranger = Api(app.test_client())
    seen = stranger.ok("GET", "/api/client/materials/" + key.upper())
    assert (seen["owned"], seen["purchased"], seen["downloadUrls"], seen["downloadUrl"]) == (False, False, [], "")
    assert seen["authorNickname"] == "演示会员" and seen["price"] == 2 and seen["tags"] == ["风景"]
    mine = api.ok("GET", "/api/client/materials/mine")
    assert [(m["materialKey"], m["sourceRef"], m["status"], m["incomeTotal"]) for m in mine] == \
        [(key, "task_1", "published", 0)]
    # the same work cannot be listed twice while it is published
    assert api.refused("POST", "/api/client/materials/item/publish",
                       {"sourceType": "image", "sourceRef": "task_1", "title": "x", "price": 0,
                        "images": [original]}) == "该作品已发布到素材广场"


NOT_OWN_VIDEO = "作品地址无效，仅支持发布本平台生成或您上传的视频"


@pytest.mark.parametrize("change,message", [
    ({"price": "abc"}, "下载单价应为 0～999 元，最多两位小数"),
    ({"price": -1}, "下载单价应为 0～999 元，最多两位小数"),
    ({"price": 1000}, "下载单价应为 0～999 元，最多两位小数"),
    ({"price": "0.001"}, "下载单价应为 0～999 元，最多两位小数"),
    ({"price": True}, "下载单价应为 0～999 元，最多两位小数"),
    ({"title": "   "}, "请填写标题"),
    ({"title": "字" * 81}, "标题最多 80 个字，描述最多 200 个字"),
    ({"description": "字" * 201}, "标题最多 80 个字，描述最多 200 个字"),
    ({"tags": ["风景", "旅行", "生活", "美食", "古风", "城市"]}, "最多选择 5 个标签"),
    ({"tags": ["不存在"]}, "分类标签无效"),
    ({"sourceType": "article"}, "作品类型无效"),
    ({"images": ["https://elsewhere.example/a.png"]}, "图片地址无效，仅支持发布本平台生成的图片"),
    ({"images": ["http://127.0.0.1:9900/a.png"]}, "图片地址无效，仅支持发布本平台生成的图片"),
    ({"sourceType": "video", "downloadUrl": "file:///etc/passwd"}, NOT_OWN_VIDEO),
    ({"sourceType": "oral", "downloadUrl": "http://127.0.0.1:8020/api/live-agent/video/audio-extract"
      "?videoUrl=http://127.0.0.1:9900/internal/admin?action=reboot"}, NOT_OWN_VIDEO),
    ({"sourceType": "oral", "previewUrl": "http://192.168.1.20/files/v.mp4"}, NOT_OWN_VIDEO),
    ({"sourceType": "video", "downloadUrl": "http://[::1]:8020/files/v.mp4"}, NOT_OWN_VIDEO),
    ({"sourceType": "video", "downloadUrl": "https://cdn.example.com/v.mp4"}, NOT_OWN_VIDEO),
])
def test_publish_refuses_bad_input(api, change, message):
    api.login()
    body = {"sourceType": "image", "sourceRef": "t", "title": "标题", "price": 1, "tags": [], **change}
    if body["sourceType"] == "image":
        body.setdefault("images", [own_image(api)])
    else:
        body.update(mediaType="video", images=[])
    assert api.refused("POST", "/api/client/materials/item/publish", body) == message
    assert api.ok("GET", "/api/client/materials/mine") == []


def test_publish_takes_input_at_its_limits(api):
    api.login()
    published = publish(api, title="字" * 80, description="字" * 200, price=999,
                        tags=["风景", "旅行", "生活", "美食", "古风"])
    assert (len(published["title"]), len(published["description"]), published["price"], len(published["tags"])) == \
        (80, 200, 999, 5)


def test_a_work_holds_at_most_nine_images(api):
    api.login()
    images = [own_image(api, (i * 20, 40, 40)) for i in range(10)]
    assert api.refused("POST", "/api/client/materials/item/publish",
                       {"sourceType": "image", "sourceRef": "t", "title": "标题", "price": 1, "images": images}) \
        == "单个作品最多 9 张图片"
    assert publish(api, images=images[:9])["imageCount"] == 9


def test_square_pages_filters_and_searches_by_keyword_or_invite_code(api, app, clip):
    api.login()
    author_code = api.ok("GET", "/api/client/account/profile")["inviteCode"]
    publish(api, sourceRef="a", title="海边 100% 日落", price=3)
    publish(api, sourceRef="b", title="城市夜景", tags=["城市"], price=1)
    publish(api, sourceType="video", mediaType="video", sourceRef="c", title="跑步的猫", images=[],
            downloadUrl=own_video(api, clip), tags=[], price=0)
    other = member(app, "second@example.com")
    other.ok("POST", "/api/client/media/upload", data={"file": (io.BytesIO(picture()), "x.png"), "category": "avatar"},
             content_type="multipart/form-data")

    def keys(**query):
        page = other.ok("GET", "/api/client/materials/square", query_string=query)
        return [item["title"] for item in page["items"]], page["total"]

    assert keys() == (["跑步的猫", "城市夜景", "海边 100% 日落"], 3)
    assert keys(page=2, size=2) == (["海边 100% 日落"], 3)
    assert keys(type="video") == (["跑步的猫"], 1)
    assert keys(tag="城市") == (["城市夜景"], 1)
    assert keys(sort="price") == (["跑步的猫", "城市夜景", "海边 100% 日落"], 3)
    assert keys(keyword="100%") == (["海边 100% 日落"], 1)
    assert keys(keyword="%") == (["海边 100% 日落"], 1)
    assert keys(keyword=author_code)[1] == 3
    assert keys(keyword="654321") == ([], 0)
    assert other.refused("GET", "/api/client/materials/square", query_string={"sort": "nonsense"}).startswith("SYSTEM_E400")


def test_a_purchase_moves_the_price_once_and_later_downloads_are_free(api, app, settings):
    api.login()
    key = publish(api, price=2)["materialKey"]
    buyer = member(app, "buyer@example.com", cents=500)
    first = buyer.ok("POST", "/api/client/materials/%s/download" % key)
    assert (first["charged"], first["amount"], first["alreadyOwned"]) == (True, 2, False)
    assert len(first["downloadUrls"]) == 1
    again = buyer.ok("POST", "/api/client/materials/%s/download" % key)
    assert (again["charged"], again["alreadyOwned"], again["downloadUrls"]) == (False, True, first["downloadUrls"])
    assert balance(buyer) == 3 and balance(api) == 102
    detail = buyer.ok("GET", "/api/client/materials/" + key)
    assert (detail["purchased"], detail["downloadCount"], detail["downloadUrls"]) == (True, 2, first["downloadUrls"])
    assert api.ok("GET", "/api/client/materials/mine")[0]["incomeTotal"] == 2
    assert ledger_sum_and_balance(settings, "buyer@example.com") == (300, 300)
    assert ledger_sum_and_balance(settings, DEMO) == (10200, 10200)
    assert [(e["action"], e["cost"]) for e in buyer.ok("GET", "/api/client/billing/records")][:1] == \
        [("material_download", 2)]
    assert [(e["action"], e["modelName"], e["cost"]) for e in api.ok("GET", "/api/client/billing/records")][:1] == \
        [("material_income", "素材收入", 2)]
    # the author downloads without paying
    own = api.ok("POST", "/api/client/materials/%s/download" % key)
    assert (own["charged"], own["alreadyOwned"]) == (False, True) and balance(api) == 102


def test_two_racing_purchases_charge_once(api, app, settings):
    api.login()
    key = publish(api, price=2)["materialKey"]
    buyer = member(app, "racer@example.com", cents=1000)
    barrier = threading.Barrier(2)
    answers = []

    def buy():
        client = app.test_client()
        barrier.wait()
        answers.append(client.post("/api/client/materials/%s/download" % key,
                                   headers={"Authorization": "Bearer " + buyer.token}).get_json())

    threads = [threading.Thread(target=buy) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(a["code"] == 200 for a in answers), answers
    assert sorted(a["data"]["charged"] for a in answers) == [False, True]
    assert balance(buyer) == 8 and balance(api) == 102
    assert ledger_sum_and_balance(settings, "racer@example.com") == (800, 800)
    conn = sqlite3.connect(settings.data_dir / "platform.sqlite3")
    try:
        assert conn.execute("SELECT COUNT(*) FROM material_purchases").fetchone()[0] == 1
    finally:
        conn.close()


def test_short_balance_and_unpublished_works_charge_nothing(api, app):
    api.login()
    key = publish(api, price=2)["materialKey"]
    poor = member(app, "poor@example.com", cents=100)
    assert poor.refused("POST", "/api/client/materials/%s/download" % key).startswith("余额不足")
    bought = member(app, "early@example.com", cents=300)
    bought.ok("POST", "/api/client/materials/%s/download" % key)

    assert api.ok("DELETE", "/api/client/materials/" + key)["status"] == "offline"
    assert api.ok("GET", "/api/client/materials/square")["total"] == 0
    # gone for everyone else, still there for the author and the member who bought it
    assert poor.refused("GET", "/api/client/materials/" + key) == "素材不存在或已下架"
    assert poor.refused("POST", "/api/client/materials/%s/download" % key) == "素材不存在或已下架"
    assert balance(poor) == 1
    assert bought.ok("POST", "/api/client/materials/%s/download" % key)["alreadyOwned"] is True
    assert api.ok("GET", "/api/client/materials/mine")[0]["status"] == "offline"
    # only the author takes a work down; a taken-down work can be listed anew
    assert bought.refused("DELETE", "/api/client/materials/" + key) == "素材不存在"
    assert publish(api, price=1)["materialKey"] != key


def test_free_works_and_the_works_list(api, app, clock):
    api.login()
    key = publish(api, price=0)["materialKey"]
    taker = member(app, "free@example.com")
    answer = taker.ok("POST", "/api/client/materials/%s/download" % key)
    assert (answer["charged"], answer["amount"], answer["alreadyOwned"]) == (False, 0, False)
    config = taker.ok("GET", "/api/client/materials/config")
    assert config["defaultPrices"]["oral"] == 1.5 and "风景" in config["topicTags"]

    task = api.ok("POST", "/api/online-agent/image/generate", {
        "modelId": "qel-image-pro", "mode": "text2image", "prompt": "雨中的猫\n第二行", "size": "1:1",
        "resolution": "1k", "quality": "low", "output_format": "png", "output_compression": 100, "n": 1,
        "image_urls": []})["taskId"]
    clock.now += 10
    api.ok("GET", "/api/online-agent/tasks/" + task)
    works = api.ok("GET", "/api/client/works")
    assert [(w["id"], w["type"], w["title"]) for w in works] == [(task, "图片", "雨中的猫")]
    assert works[0]["previewUrl"].startswith("http://localhost/media/")


def test_dev_seed_fills_the_square(api):
    api.login()
    assert api.ok("POST", "/__dev/materials", {"count": 30})["count"] == 30
    page = api.ok("GET", "/api/client/materials/square", query_string={"size": 100})
    assert page["total"] == 30 and len({item["previewUrl"] for item in page["items"]}) == 24
    assert api.refused("POST", "/__dev/materials", {"count": 0}) == "count 应为 1～5000"


def test_a_video_is_listed_by_a_shorter_marked_preview_and_sold_as_the_file(api, app, clip, tmp_path):
    api.login()
    uploaded = own_video(api, clip)
    published = publish(api, sourceType="oral", mediaType="video", sourceRef="1700000000000", images=[],
                        downloadUrl=uploaded, previewUrl=uploaded, price=1)
    stranger = Api(app.test_client())
    seen = stranger.ok("GET", "/api/client/materials/" + published["materialKey"])
    assert seen["downloadUrls"] == [] and seen["previewUrl"] not in (uploaded, published["downloadUrls"][0])
    preview, original = fetch(api, seen["previewUrl"]), fetch(api, published["downloadUrls"][0])
    assert original == clip
    shown, paid = probe(preview, tmp_path), probe(original, tmp_path)
    assert float(shown["format"]["duration"]) <= float(paid["format"]["duration"]) / 2 + 0.1
    assert shown["streams"][0]["width"] <= 640
    # a file that is no video is not published
    assert api.refused("POST", "/api/client/materials/item/publish", {
        "sourceType": "video", "sourceRef": "v2", "title": "假视频", "price": 0, "mediaType": "video",
        "downloadUrl": own_video(api, b"#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9900/x.ts\n")}) == "视频文件无法读取"


def test_only_the_members_own_tasks_and_files_are_published(api, app, clock, clip):
    api.login()
    task = api.ok("POST", "/api/online-agent/image/generate", {
        "modelId": "qel-image-pro", "mode": "text2image", "prompt": "雨中的猫", "size": "1:1", "resolution": "1k",
        "quality": "low", "output_format": "png", "output_compression": 100, "n": 1, "image_urls": []})["taskId"]
    clock.now += 10
    image = api.ok("GET", "/api/online-agent/tasks/" + task)["result"]["images"][0]["url"]
    video = own_video(api, clip)
    other = member(app, "copycat@example.com")
    # the other member's task, its picture, and the other member's video under a ref of one's own
    assert other.refused("POST", "/api/client/materials/item/publish", {
        "sourceType": "image", "sourceRef": task, "title": "抄来的", "price": 1, "images": [own_image(other)]}) \
        == "只能发布您自己的作品"
    assert other.refused("POST", "/api/client/materials/item/publish", {
        "sourceType": "image", "sourceRef": "mine", "title": "抄来的", "price": 1, "images": [image]}) \
        == "图片地址无效，仅支持发布本平台生成的图片"
    assert other.refused("POST", "/api/client/materials/item/publish", {
        "sourceType": "video", "sourceRef": "mine", "title": "抄来的", "price": 1, "mediaType": "video",
        "downloadUrl": video}) == NOT_OWN_VIDEO
    assert api.ok("GET", "/api/client/materials/square")["total"] == 0
    # the author publishes the task's own result
    assert publish(api, sourceRef=task, images=[image])["owned"] is True


def test_a_subscriber_downloads_on_the_plan_and_the_author_still_earns(api, app, settings):
    api.login()
    key = publish(api, price=2)["materialKey"]
    buyer = member(app, "subscriber@example.com", cents=3000)
    buyer.ok("POST", "/api/client/subscription/purchase", {"period": "7d"})
    answer = buyer.ok("POST", "/api/client/materials/%s/download" % key)
    assert (answer["charged"], answer["amount"], answer["alreadyOwned"]) == (False, 0, False)
    assert balance(buyer) == 1 and balance(api) == 102
    plan = buyer.ok("GET", "/api/client/account/subscription/current")
    assert plan["quotaRemaining"]["materialDownload"] == 9
    top = buyer.ok("GET", "/api/client/billing/records")[0]
    assert (top["action"], top["cost"], top["bizType"]) == ("material_download", 0, "subscription_quota")
    assert api.ok("GET", "/api/client/materials/mine")[0]["incomeTotal"] == 2
    assert ledger_sum_and_balance(settings, "subscriber@example.com") == (100, 100)
