#!/usr/bin/python3
"""Serves a folder over HTTPS on 127.0.0.1 at a free port for tests.

Usage: https_file_server.py ROOT CERT KEY LOG
Prints the port on the first line of standard output; appends the path of every request to LOG.
"""
import functools
import http.server
import ssl
import sys

root, cert, key, log = sys.argv[1:5]


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, fmt, *args):
        with open(log, "a") as f:
            f.write(self.path + "\n")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
