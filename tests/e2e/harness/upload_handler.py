"""A project's file upload handler, as far as the client needs one.

It takes each output file the client sends and answers only after holding
the upload for `delay` seconds, as a slow link or a busy project server
would: the client keeps the result uploading (state 4) meanwhile. It
listens on 127.0.0.1 in the runner's network namespace, on a port of its
own, and serves from a thread until closed.
"""

import re
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Dict

REPLY = "<data_server_reply>\n    <status>%d</status>\n%s</data_server_reply>\n"


class UploadHandler:
    def __init__(self, delay: float):
        self.delay = delay
        self.answered: Dict[str, float] = {}   # output file name -> when its upload was answered
        self._lock = threading.Lock()
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), _Request)
        self._server.daemon_threads = True
        self._server.handler = self
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def url(self, host: str) -> str:
        # The client tells upload URLs from download URLs by this name.
        return "http://%s:%d/file_upload_handler" % (host, self.port)

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def answer(self, body: bytes) -> str:
        if b"<get_file_size>" in body:
            return REPLY % (0, "    <file_size>0</file_size>\n")
        name = re.search(rb"<file_upload>\s*<file_info>\s*<name>([^<]*)</name>", body)
        if name is None:
            return REPLY % (-1, "    <message>not an upload</message>\n")
        time.sleep(self.delay)
        with self._lock:
            self.answered[name.group(1).decode()] = time.time()
        return REPLY % (0, "")


class _Request(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # answers curl's "Expect: 100-continue"

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        reply = self.server.handler.answer(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass
