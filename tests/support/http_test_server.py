#!/usr/bin/env python3
"""Local web servers for the tests of the HTTP client, in one process.

  http       plain HTTP on 127.0.0.1
  https      HTTPS with a certificate for "localhost" signed by a CA made
             for this run (<folder>/ca.pem)
  untrusted  HTTPS with a self-signed certificate no CA vouches for
  proxy      a forward proxy: absolute-URI requests and CONNECT tunnels

The servers answer from <folder>/routes.json, read again on every request:
  {"/path": [{"status": 200, "body": "...", "bodyFile": "", "contentType": "...",
              "headers": {}, "bodyContains": "", "delayMs": 0, "cutAfter": -1,
              "chunkBytes": 0, "chunkDelayMs": 0}, ...]}
The first route of the path whose bodyContains is empty or in the request's
body answers; a path without one gets a 404 with an HTML body. Every request
the servers answer is appended to <folder>/requests.jsonl as one JSON line;
a request that came through the proxy is marked viaProxy (and logged once,
by the server that answered it).

Prints "READY http=P https=P untrusted=P proxy=P" on stdout once all four
listen; stop it with SIGTERM. Standard library and the openssl program only.
"""

import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NOT_FOUND_PAGE = (b"<html><head><title>404 Not Found</title></head>"
                  b"<body><h1>Not Found</h1></body></html>")
# Proxy headers that concern only the hop to the proxy.
HOP_HEADERS = {"proxy-connection", "proxy-authorization", "connection", "keep-alive"}


class Run:
    folder = ""
    log_lock = threading.Lock()
    ports_lock = threading.Lock()
    our_ports = set()
    # Local ports of the proxy's connections to our own servers, while open:
    # a request arriving from one of them came through the proxy.
    proxied_ports = set()


def openssl(*args):
    return subprocess.Popen(["openssl", *args], cwd=Run.folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wait_all(processes):
    for p in processes:
        _, err = p.communicate()
        if p.returncode != 0:
            raise RuntimeError("openssl failed: " + err.decode(errors="replace").strip())


def make_certificates():
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"]
    wait_all([
        openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem",
                "-subj", "/CN=Orvik test CA",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"),
        openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
                "-subj", "/CN=localhost"),
        openssl("req", "-x509", *ec, "-keyout", "untrusted.key", "-out", "untrusted.pem",
                "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"),
    ])
    # The name only, no address: a request to https://127.0.0.1 must fail
    # the host name check.
    with open(os.path.join(Run.folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    wait_all([openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                      "-set_serial", "1", "-days", "2", "-extfile", "server.ext",
                      "-out", "server.pem")])


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(Run.folder, cert), os.path.join(Run.folder, key))
    return context


def record(entry):
    line = json.dumps(entry) + "\n"
    with Run.log_lock:
        with open(os.path.join(Run.folder, "requests.jsonl"), "a") as f:
            f.write(line)


def load_routes():
    try:
        with open(os.path.join(Run.folder, "routes.json")) as f:
            routes = json.load(f)
        return routes if isinstance(routes, dict) else {}
    except (OSError, ValueError):
        return {}


def find_route(path, body):
    routes = load_routes()
    candidates = routes.get(path)
    if candidates is None:
        candidates = routes.get(path.split("?", 1)[0], [])
    for route in candidates:
        needle = route.get("bodyContains", "")
        if not needle or needle.encode() in body:
            return route
    return None


class RecordingReader:
    """Keeps the raw lines read from a request, so the tests see the header
    lines exactly as the client wrote them."""

    def __init__(self, raw):
        self.raw = raw
        self.lines = []

    def readline(self, *args):
        line = self.raw.readline(*args)
        self.lines.append(line)
        return line

    def __getattr__(self, name):
        return getattr(self.raw, name)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OrvikTest/1"
    timeout = 30

    def setup(self):
        super().setup()
        self.rfile = RecordingReader(self.rfile)

    def handle_one_request(self):
        self.rfile.lines = []
        super().handle_one_request()

    def log_message(self, *args):
        pass

    def raw_header_lines(self):
        lines = []
        for raw in self.rfile.lines[1:]:
            if raw in (b"\r\n", b"\n", b""):
                break
            lines.append(raw.decode("latin-1").rstrip("\r\n"))
        return lines

    def read_body(self):
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = 0
        return self.rfile.read(length) if length > 0 else b""

    def serve(self):
        body = self.read_body()
        with Run.ports_lock:
            via_proxy = self.client_address[1] in Run.proxied_ports
        record({"method": self.command, "path": self.path, "bodyHex": body.hex(),
                "headers": {k: v for k, v in self.headers.items()},
                "headerLines": self.raw_header_lines(), "viaProxy": via_proxy})
        route = find_route(self.path, body)
        self.close_connection = True
        try:
            if route is None:
                self.reply(404, NOT_FOUND_PAGE, "text/html", {})
            else:
                self.answer(route)
        except (OSError, ValueError):
            pass  # the client went away

    def reply(self, status, data, content_type, headers, cut_after=-1, chunk=0, chunk_delay=0):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD":
            return
        if cut_after >= 0:
            data = data[:cut_after]
        if chunk > 0:
            for start in range(0, len(data), chunk):
                self.wfile.write(data[start:start + chunk])
                if chunk_delay > 0:
                    time.sleep(chunk_delay / 1000)
        else:
            self.wfile.write(data)

    def answer(self, route):
        delay = route.get("delayMs", 0)
        if delay > 0:
            time.sleep(delay / 1000)
        if route.get("bodyFile"):
            with open(route["bodyFile"], "rb") as f:
                data = f.read()
        else:
            data = route.get("body", "").encode()
        self.reply(route.get("status", 200), data, route.get("contentType", ""),
                   route.get("headers", {}), route.get("cutAfter", -1),
                   route.get("chunkBytes", 0), route.get("chunkDelayMs", 0))

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = serve


class ProxyHandler(Handler):
    def upstream(self, host, port):
        """A connection to the target, marked as the proxy's when the target is
        one of our servers; None (and a 502 sent) when it cannot be made."""
        try:
            connection = socket.create_connection((host.strip("[]"), port), timeout=10)
        except (OSError, ValueError):
            self.send_error(502)
            return None, False
        ours = host in ("127.0.0.1", "localhost", "::1", "[::1]") and port in Run.our_ports
        if ours:
            with Run.ports_lock:
                Run.proxied_ports.add(connection.getsockname()[1])
        return connection, ours

    def release(self, connection):
        with Run.ports_lock:
            Run.proxied_ports.discard(connection.getsockname()[1])
        connection.close()

    def do_CONNECT(self):
        self.close_connection = True
        host, _, port = self.path.rpartition(":")
        try:
            port = int(port)
        except ValueError:
            self.send_error(400)
            return
        connection, ours = self.upstream(host, port)
        if connection is None:
            return
        if not ours:
            record({"method": "CONNECT", "path": self.path, "bodyHex": "", "headers": {},
                    "headerLines": self.raw_header_lines(), "viaProxy": True})
        try:
            self.send_response(200, "Connection established")
            self.end_headers()
            sockets = [self.connection, connection]
            connection.settimeout(None)
            while True:
                ready, _, _ = select.select(sockets, [], [], 30)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (connection if s is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            self.release(connection)

    def forward(self):
        self.close_connection = True
        target = urllib.parse.urlsplit(self.path)
        if target.scheme != "http" or not target.hostname:
            self.send_error(400)
            return
        body = self.read_body()
        host = target.hostname
        port = target.port or 80
        connection, ours = self.upstream(host, port)
        if connection is None:
            return
        lines = [l for l in self.raw_header_lines()
                 if l.split(":", 1)[0].strip().lower() not in HOP_HEADERS]
        if not ours:
            record({"method": self.command, "path": self.path, "bodyHex": body.hex(),
                    "headers": {k: v for k, v in self.headers.items()},
                    "headerLines": lines, "viaProxy": True})
        path = (target.path or "/") + ("?" + target.query if target.query else "")
        head = "%s %s HTTP/1.1\r\n%s\r\nConnection: close\r\n\r\n" % (
            self.command, path, "\r\n".join(lines))
        try:
            connection.sendall(head.encode("latin-1") + body)
            connection.settimeout(None)
            while True:
                data = connection.recv(65536)
                if not data:
                    break
                self.connection.sendall(data)
        except OSError:
            pass
        finally:
            self.release(connection)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = forward


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, handler, context=None):
        self.context = context
        super().__init__(("127.0.0.1", 0), handler)

    def finish_request(self, request, client_address):
        # The TLS handshake on the connection's own thread, so a client that
        # refuses the certificate holds up no one else.
        if self.context is not None:
            try:
                request.settimeout(10)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (OSError, ValueError):
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        finally:
            if self.context is not None:
                request.close()

    def handle_error(self, request, client_address):
        pass  # a client that went away is not the server's fault


def main():
    if len(sys.argv) != 2:
        print("usage: http_test_server.py FOLDER", file=sys.stderr)
        return 2
    Run.folder = sys.argv[1]
    try:
        make_certificates()
        servers = {
            "http": Server(Handler),
            "https": Server(Handler, tls_context("server.pem", "server.key")),
            "untrusted": Server(Handler, tls_context("untrusted.pem", "untrusted.key")),
            "proxy": Server(ProxyHandler),
        }
    except (OSError, RuntimeError, ssl.SSLError) as error:
        print("ERROR %s" % error, flush=True)
        return 1
    for name, server in servers.items():
        if name != "proxy":
            Run.our_ports.add(server.server_address[1])
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY " + " ".join("%s=%d" % (name, server.server_address[1])
                              for name, server in servers.items()), flush=True)
    threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
