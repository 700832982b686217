#!/usr/bin/python3
"""Serves a folder over HTTPS on 127.0.0.1 at a free port for tests.

Usage: https_file_server.py ROOT CERT KEY LOG
Prints the port on the first line of standard output; appends the path of every request to LOG.
Queries make a misbehaving server: "?stall=N" sends a file's headers and first N bytes, then
nothing until the client goes; "?endless-error" answers 500 with a body that never ends;
"?redirect=URL" answers 302 to URL, "?redirect-loop" 302 to itself, "?redirect-nowhere" 302 without
a Location.
"""
import functools
import http.server
import os
import ssl
import sys

root, cert, key, log = sys.argv[1:5]


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, fmt, *args):
        with open(log, "a") as f:
            f.write(self.path + "\n")

    def redirect(self, location):
        self.send_response(302)
        if location is not None:
            self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if query.startswith("redirect="):
            return self.redirect(query[len("redirect="):])
        if query == "redirect-loop":
            return self.redirect(self.path)
        if query == "redirect-nowhere":
            return self.redirect(None)
        if query == "endless-error":
            self.send_response(500)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"error " * 10000)
            except OSError:
                return
        if query.startswith("stall="):
            with open(os.path.join(root, path.lstrip("/")), "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: int(query[len("stall="):])])
            self.wfile.flush()
            try:
                self.connection.recv(1)  # returns, or fails, once the client has gone
            except OSError:
                pass
            self.close_connection = True
            return
        super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
