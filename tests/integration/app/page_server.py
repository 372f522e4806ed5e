#!/usr/bin/env python3
"""A loopback web server for the join-link and offline-page tests. Every path
answers a page that tells the shell harness's "test" message handler where it
is; paths under /status/CODE answer with that HTTP status, and /meeting a page
with a heading and a button of its own (for the accessibility tests).

    page_server.py PORT [CERT KEY]

PORT 0 takes any free port. With CERT and KEY it serves https with that
certificate. Prints "serving PORT" once it listens.
"""
import http.server
import ssl
import sys

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>served page</title></head>
<body><h1>served page</h1>
<img src="http://127.0.0.1:9/missing.png" alt="">
<script>
window.__quorvaNative.post('test', JSON.stringify(
    {tag: 'loaded', href: location.href, origin: location.origin, heading: document.querySelector('h1').textContent}));
</script></body></html>
"""

MEETING = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Team meeting</title></head>
<body><h1>Team meeting</h1><button type="button">Join now</button>
<script>
window.__quorvaNative.post('test', JSON.stringify({tag: 'loaded', href: location.href, origin: location.origin,
    heading: document.querySelector('h1').textContent}));
</script></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        status = 200
        parts = self.path.split('/')
        if len(parts) > 2 and parts[1] == 'status' and parts[2].isdigit():
            status = int(parts[2])
        body = (MEETING if self.path == '/meeting' else PAGE).encode()
        self.send_response(status)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    server = Server(('127.0.0.1', int(sys.argv[1])), Handler)
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print('serving %d' % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
