"""Serves the files of a folder on loopback for the download benchmark.

GET /NAME sends the file with its length; /NAME?rate=B sends it at about B bytes
per second, as a remote server far away would. Prints the port, then serves
until killed.
"""
import http.server
import os
import sys
import time
import urllib.parse

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = os.path.join(ROOT, os.path.basename(url.path))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        rate = int(urllib.parse.parse_qs(url.query).get("rate", ["0"])[0])
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if size == 0:
            return
        self.wfile.flush()
        with open(path, "rb") as f:
            if not rate:
                # zero copy, so the server is not what the figures measure
                at = 0
                while at < size:
                    at += os.sendfile(self.connection.fileno(), f.fileno(), at, size - at)
                return
            step = max(1, rate // 20)
            start = time.monotonic()
            for at in range(0, size, step):
                self.wfile.write(f.read(step))
                ahead = (at + step) / rate - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
