#!/usr/bin/env python3
"""A small HTTP server for the tests of the HTTP transfers, on 127.0.0.1 only.

Usage: http_server.py <root folder> <port file> <log file> [port]

Listens on the given port, or a free one, writes the port number into the port file once it is listening,
and logs one JSON line per request (method, path, User-Agent and the three no-cache
headers) into the log file. Files under the root folder are served at /files/<name>;
the other paths give fixed answers:
  /ok          200 with a short body        /empty     200 without a body
  /missing     404                          /nocontent 204
  /partial     206 with a body              /redirect  302 to /ok
  /short       200 whose body ends before its Content-Length (the connection closes)
  /stall       200 headers, then nothing for 10 s
  /big/<n>     200 with n bytes of body     /tofile    302 to a file:// address
  /slow/<name> the file <name> of the root folder after 1.5 s
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # no noise on standard error
        pass

    def _log(self):
        entry = {
            "method": self.command,
            "path": self.path,
            "user_agent": self.headers.get("User-Agent"),
            "cache_control": self.headers.get("Cache-Control"),
            "pragma": self.headers.get("Pragma"),
            "expires": self.headers.get("Expires"),
        }
        with self.server.log_lock:
            with open(self.server.log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")

    def _answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self._log()
        path = self.path.split("?", 1)[0]
        try:
            if path == "/ok":
                self._answer(200, b"hello from the test server")
            elif path == "/empty":
                self._answer(200)
            elif path == "/missing":
                self._answer(404, b"not here")
            elif path == "/nocontent":
                self._answer(204)
            elif path == "/partial":
                self._answer(206, b"part")
            elif path == "/redirect":
                self._answer(302, headers=[("Location", "/ok")])
            elif path == "/tofile":
                self._answer(302, headers=[("Location", "file:///etc/hostname")])
            elif path == "/short":
                self.send_response(200)
                self.send_header("Content-Length", "100")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(b"only ten b")
                self.wfile.flush()
                self.close_connection = True
            elif path == "/stall":
                self.send_response(200)
                self.send_header("Content-Length", "10")
                self.end_headers()
                self.wfile.flush()
                time.sleep(10)
            elif path.startswith("/big/"):
                size = int(path[len("/big/"):])
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.send_header("Connection", "close")
                self.end_headers()
                chunk = b"\0" * (1 << 20)
                while size > 0:
                    part = min(size, len(chunk))
                    self.wfile.write(chunk[:part])
                    size -= part
            elif path.startswith("/slow/"):
                time.sleep(1.5)
                name = os.path.basename(path[len("/slow/"):])
                full = os.path.join(self.server.root, name)
                if not name or not os.path.isfile(full):
                    self._answer(404)
                else:
                    with open(full, "rb") as f:
                        self._answer(200, f.read())
            elif path.startswith("/files/"):
                name = os.path.basename(path[len("/files/"):])
                full = os.path.join(self.server.root, name)
                if not name or not os.path.isfile(full):
                    self._answer(404)
                else:
                    with open(full, "rb") as f:
                        self._answer(200, f.read())
            else:
                self._answer(404)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up (a timeout or a refused body)


def main():
    root, port_file, log_path = sys.argv[1:4]
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.root = root
    server.log_path = log_path
    server.log_lock = threading.Lock()
    open(log_path, "w").close()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
