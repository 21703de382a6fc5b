"""Speed of the reference live-agent's development engine: seconds of speech per second of synthesis and
seconds of video per second of generation. /usr/bin/python3 bench/live_agent/run.py [RUNS]"""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LIVE_AGENT = os.path.join(HERE, "..", "..", "live-agent")
sys.path.insert(0, LIVE_AGENT)
sys.path.insert(0, os.path.join(LIVE_AGENT, "tests"))

from conftest import install_models  # noqa: E402
from liveagent import create_app  # noqa: E402
from liveagent.settings import Settings  # noqa: E402

TEXT = ("大家好，今天给大家分享三个在家就能做的省钱小技巧。第一，买菜之前先列清单，避免冲动消费。"
        "第二，电器不用的时候记得拔掉插头。第三，每个月记一次账，看看钱都花在了哪里。")


def timed(runs, work):
    """Median of `runs` timings of work(), which returns the media seconds it made."""
    rates, made = [], 0.0
    for _ in range(runs):
        start = time.perf_counter()
        made = work()
        rates.append(made / (time.perf_counter() - start))
    return made, statistics.median(rates), min(rates), max(rates)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as data:
        install_models(data)
        app = create_app(Settings(data_dir=data))
        s = app.extensions["live_agent"]
        params = s.speech.parameters()
        audio, seconds = s.speech.synthesize(TEXT, params)
        print(f"machine: {os.cpu_count()} cores; {runs} runs each, median (min-max)")
        made, med, lo, hi = timed(runs, lambda: s.speech.synthesize(TEXT, params)[1])
        print(f"speech  {len(TEXT)} characters -> {made:.1f} s of audio: {med:.1f} (min {lo:.1f}, max {hi:.1f}) "
              "s of speech per s")
        face = s.models.default_face()
        for side, fps in ((256, 25), (512, 25), (512, 30)):
            def generate():
                path = s.video.generate(audio, face, "musetalk", "hd", 5, side, fps, True, lambda *a: None)
                return s.video.info(path)["duration"]
            made, med, lo, hi = timed(runs, generate)
            print(f"video   {side}x{side} {fps} fps, {made:.1f} s: {med:.2f} (min {lo:.2f}, max {hi:.2f}) "
                  "s of video per s")


if __name__ == "__main__":
    main()
