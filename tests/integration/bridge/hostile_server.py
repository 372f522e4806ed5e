#!/usr/bin/env python3
"""The loopback server of the hostile-page tests: the files of one folder, and
every path with /slow in it, which answers only after 20 s (a subresource
that keeps a page loading, or a load that stays on its way).

    hostile_server.py FOLDER

Listens on a free port and prints "Serving HTTP on 127.0.0.1 port N".
"""
import functools
import http.server
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if '/slow' in self.path:
            time.sleep(20)
            self.send_response(404)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    server = Server(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
    print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
