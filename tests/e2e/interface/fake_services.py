"""The outside services as one loopback server: the program reaches it through MORVI_HTTP_REWRITE
("*" sends every host to it, with the host as the first segment of the path), and it answers each
request by its host and path with the reply the routes give. Every request is recorded, with the
status it got; a route can be made to fail as an outage would."""

import http.server
import json
import re
import threading
import urllib.parse


class Reply:
    def __init__(self, body, status=200, content_type="application/json", headers=None):
        self.body = body if isinstance(body, (bytes, str)) else json.dumps(body)
        self.status = status
        self.content_type = content_type
        self.headers = headers or {}


class Request:
    def __init__(self, method, host, path, query, body):
        self.method, self.host, self.path, self.query, self.body = method, host, path, query, body


class FakeServices:
    def __init__(self, routes):
        """`routes`: (host, path pattern, function of the Request giving a Reply), first match wins."""
        self._routes = [(host, re.compile(pattern), answer) for host, pattern, answer in routes]
        self._failures = {}
        self._lock = threading.Lock()
        self.answered = []
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def start(self):
        self._thread.start()
        return self

    @property
    def rewrite(self):
        return f"*=http://127.0.0.1:{self._server.server_address[1]}"

    def fail(self, host, pattern, reply):
        """From now on requests to `host` whose path matches `pattern` get `reply`."""
        with self._lock:
            self._failures[(host, pattern)] = (re.compile(pattern), reply)

    def requests(self, host, pattern=""):
        """(path, status) of the requests to `host` whose path matches `pattern`, in order."""
        with self._lock:
            return [(r.path, status) for r, status in self.answered if r.host == host and re.search(pattern, r.path)]

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def _answer(self, request):
        with self._lock:
            for (host, _), (pattern, reply) in self._failures.items():
                if host == request.host and pattern.search(request.path):
                    return reply
        for host, pattern, answer in self._routes:
            if host == request.host and pattern.fullmatch(request.path):
                return answer(request)
        return Reply({"message": "Not Found"}, 404)

    def _handler(self):
        services = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                self._serve()

            def do_POST(self):
                self._serve()

            def _serve(self):
                target = urllib.parse.urlsplit(self.path)
                host, _, path = target.path.lstrip("/").partition("/")
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, host, "/" + path, urllib.parse.parse_qs(target.query), body)
                reply = services._answer(request)
                with services._lock:
                    services.answered.append((request, reply.status))
                data = reply.body.encode() if isinstance(reply.body, str) else reply.body
                self.send_response(reply.status)
                self.send_header("Content-Type", reply.content_type)
                self.send_header("Content-Length", str(len(data)))
                for name, value in reply.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        return Handler
