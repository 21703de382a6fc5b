"""Serves the files of a folder on loopback for the download benchmark.

GET /NAME sends the file with its length; /NAME?rate=B sends it at about B bytes
per second, as a remote server far away would; /NAME?chunk=N sends it in
writes of N bytes, so that it arrives in many small pieces; /NAME?nolength=1
declares no length and ends the body by closing. Prints the port, then serves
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
        query = urllib.parse.parse_qs(url.query)
        rate = int(query.get("rate", ["0"])[0])
        chunk = int(query.get("chunk", ["0"])[0])
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if query.get("nolength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        if size == 0:
            return
        try:
            self.send_body(path, size, rate, chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client refused the rest (a body past its cap)

    def send_body(self, path, size, rate, chunk):
        self.wfile.flush()
        with open(path, "rb") as f:
            if chunk:
                while piece := f.read(chunk):
                    self.wfile.write(piece)
                return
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


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 128  # 32 simultaneous connections must not wait for a SYN retry


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
