"""The workbench's whole production of a 100-character script, step by step, over HTTP as the page
makes it: extract, rewrite (dev platform server), speech, face upload, digital human, compose, watermark
export. Starts both servers itself on their fixed ports, so run it in a network namespace:
unshare -n bash -c 'ip link set lo up && /usr/bin/python3 bench/workbench/run.py [RUNS]'"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
AGENT = "http://127.0.0.1:8020/api/live-agent"
PLATFORM = "http://127.0.0.1:8030"
DEMO = {"email": "bench@qelai.local", "password": "BenchDemo12345"}
# 100 characters, punctuation included
SCRIPT = ("大家好，今天给大家分享三个在家就能做的省钱小技巧。第一，买菜之前先列清单，避免冲动消费。"
          "第二，电器不用的时候记得拔掉插头。第三，每个月记一次账，看看钱都花在了哪里。坚持一个月，你会发现存款多了不少哦！")
POLL = 0.05


def call(url, body=None, token="", form=None):
    headers = {"Content-Type": "application/json"}
    data = None if body is None else json.dumps(body).encode()
    if form:
        boundary = uuid.uuid4().hex
        name, filename, content, ctype = form
        data = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{filename}\"\r\n"
                f"Content-Type: {ctype}\r\n\r\n").encode() + content + f"\r\n--{boundary}--\r\n".encode()
        headers["Content-Type"] = f"multipart/form-data; boundary={boundary}"
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, data=data, headers=headers, method="GET" if data is None else "POST")
    with urllib.request.urlopen(req, timeout=300) as r:
        envelope = json.load(r)
    if envelope.get("code") != 200:
        raise RuntimeError(f"{url}: {envelope.get('msg')}")
    return envelope["data"]


def finished(task_url, token=""):
    while True:
        task = call(task_url, token=token)
        if task.get("status") == "success":
            return task
        if task.get("status") == "failed":
            raise RuntimeError(task.get("error"))
        time.sleep(POLL)


def wait_up(url):
    for _ in range(300):
        try:
            urllib.request.urlopen(url, timeout=1)
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(url + " did not answer")


def production(token, model_id, face):
    times = {}

    def step(name, work):
        start = time.perf_counter()
        out = work()
        times[name] = time.perf_counter() - start
        return out

    text = step("extract", lambda: call(AGENT + "/script/extract", {"text": SCRIPT})["text"])
    rewritten = step("rewrite", lambda: finished(PLATFORM + "/api/online-agent/tasks/" + call(
        PLATFORM + "/api/online-agent/script/rewrite",
        {"text": text, "modelId": model_id, "styleTemplate": "口语化", "temperature": 0.7}, token)["taskId"],
        token))
    text = rewritten.get("result", rewritten).get("text") or rewritten.get("text")
    tts = step("speech", lambda: finished(AGENT + "/tasks/" + call(AGENT + "/voice/synthesize", {"text": text})["taskId"]))
    face_url = step("face upload", lambda: call(AGENT + "/upload/face", form=("face", "face.jpg", face, "image/jpeg"))["faceUrl"])
    body = {"audioUrl": tts["result"]["audioUrl"], "faceUrl": face_url, "engine": "musetalk (高清·推荐)",
            "quality": "hd (高清)", "sharpen": 5, "resolution": 512, "fps": 25, "enhance": True}
    video = step("digital human", lambda: finished(AGENT + "/tasks/" + call(AGENT + "/video/generate", body)["taskId"]))
    edit = {"videoUrl": video["result"]["videoUrl"], "captionMode": "all", "captionSwitch": True, "bgmName": "",
            "voiceVolume": 1, "bgmVolume": 0.3, "removeSilence": False, "normalizeAudio": False, "speed": 1,
            "fadeIn": 0, "fadeOut": 0, "videoTitle": "省钱小技巧", "format": "mp4"}
    composed = step("compose", lambda: finished(AGENT + "/tasks/" + call(AGENT + "/video/edit", edit)["taskId"]))
    step("watermark export", lambda: finished(AGENT + "/tasks/" + call(
        AGENT + "/video/export", {"videoUrl": composed["result"]["videoUrl"], "watermark": True, "title": "省钱小技巧"})["taskId"]))
    return times, video["result"].get("duration", 0)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory() as temp:
        agent_data = os.path.join(temp, "agent")
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "live-agent/scripts/desktop_bootstrap.py"), "--data-dir",
                        agent_data, "--source", os.path.join(ROOT, "live-agent/model_files")],
                       check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, LIVE_AGENT_PORT="8020", LIVE_AGENT_DATA_DIR=agent_data,
                   QEL_DEV_PLATFORM_DEMO_EMAIL=DEMO["email"], QEL_DEV_PLATFORM_DEMO_PASSWORD=DEMO["password"])
        servers = [
            subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "live-agent/main.py")], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
            subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "dev/platform/server.py"), "--host", "127.0.0.1",
                              "--port", "8030", "--data-dir", os.path.join(temp, "platform"), "--captcha", "off"],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
        ]
        try:
            wait_up(AGENT + "/health")
            wait_up(PLATFORM + "/api/portal/site")
            token = call(PLATFORM + "/api/client/auth/login", {**DEMO, "deviceLabel": "bench"})["token"]
            model_id = next(m["id"] for m in call(PLATFORM + "/api/client/models", token=token) if m["type"] == "inference")
            with open(os.path.join(ROOT, "live-agent/model_files/default_face.jpg"), "rb") as f:
                face = f.read()
            results = [production(token, model_id, face) for _ in range(runs)]
        finally:
            for s in servers:
                s.terminate()
                s.wait()
    print(f"machine: {os.cpu_count()} cores; script {len(SCRIPT)} characters; {runs} runs, median (min-max) seconds")
    for name in results[0][0]:
        values = [r[0][name] for r in results]
        print(f"{name:18} {statistics.median(values):7.2f} ({min(values):.2f}-{max(values):.2f})")
    totals = [sum(r[0].values()) for r in results]
    print(f"{'whole production':18} {statistics.median(totals):7.2f} ({min(totals):.2f}-{max(totals):.2f}); "
          f"video {results[0][1]:.1f} s")


if __name__ == "__main__":
    main()
