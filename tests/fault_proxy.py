#!/usr/bin/env python3
"""A loopback proxy between a sync client and a CalDAV server that injects
faults, for tests. Started as

    fault_proxy.py TARGET_PORT

it listens on a free port of 127.0.0.1, prints "port N" on its first line,
and forwards every request to 127.0.0.1:TARGET_PORT, unless a rule matches.
Rules are set by the test with POST /__rules (a JSON list, replacing the
ones before); each has:

    method       the request's method ("PUT", "REPORT", ...), or absent: any
    path         a text the path contains, or absent
    body         a text the request's body contains, or absent
    nth          act on the n-th match only (1 = the first), or absent: every
    action       "status": answer `status` with `reply` (the server never sees it)
                 "lose":   forward, then close the connection without answering
                 "delay":  forward after `ms` milliseconds
                 "hang":   never answer (print "hung METHOD PATH" on stdout)
                 "cut":    forward, then send the headers and half the body, and close
                 "weak":   forward, with every ETag made weak (W/"...")
                 "redirect": answer 301 to `location` (the path kept after it)

Each request is printed on stdout as "METHOD PATH -> STATUS" when answered,
with "(no password)" when it came without an Authorization header.
"""
import http.client
import http.server
import json
import sys
import threading
import time

TARGET_PORT = int(sys.argv[1])
rules = []
counts = {}
lock = threading.Lock()


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def matching_rule(method, path, body):
    with lock:
        for i, rule in enumerate(rules):
            if rule.get("method") and rule["method"] != method:
                continue
            if rule.get("path") and rule["path"] not in path:
                continue
            if rule.get("body") and rule["body"].encode() not in body:
                continue
            counts[i] = counts.get(i, 0) + 1
            if rule.get("nth") and rule["nth"] != counts[i]:
                continue
            return rule
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path == "/__rules" and self.command == "POST":
            global rules, counts
            with lock:
                rules = json.loads(body or b"[]")
                counts = {}
            self.answer(204, b"")
            return
        rule = matching_rule(self.command, self.path, body)
        action = rule.get("action") if rule else None
        if action == "status":
            self.answer(rule["status"], rule.get("reply", "").encode())
            say("%s %s -> %d (injected)" % (self.command, self.path, rule["status"]))
            return
        if action == "redirect":
            self.send_response(301)
            self.send_header("Location", rule["location"] + self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            say("%s %s -> 301%s" % (self.command, self.path, self.password_word()))
            return
        if action == "hang":
            say("hung %s %s" % (self.command, self.path))
            while True:
                time.sleep(3600)
        if action == "delay":
            time.sleep(rule["ms"] / 1000.0)
        upstream = http.client.HTTPConnection("127.0.0.1", TARGET_PORT, timeout=120)
        # Plain bodies from the server, so that rules can read and change them.
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection", "accept-encoding")}
        upstream.request(self.command, self.path, body=body, headers=headers)
        reply = upstream.getresponse()
        data = reply.read()
        reply_headers = reply.getheaders()
        if action == "weak":
            data = data.replace(b'<getetag>"', b'<getetag>W/"').replace(b':getetag>"', b':getetag>W/"')
            reply_headers = [(k, "W/" + v if k.lower() == "etag" else v) for k, v in reply_headers]
        if action == "lose":
            say("%s %s -> %d (answer lost)" % (self.command, self.path, reply.status))
            self.close_connection = True
            self.connection.close()
            return
        self.send_response(reply.status)
        for k, v in reply_headers:
            if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if action == "cut":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            say("%s %s -> %d (cut)" % (self.command, self.path, reply.status))
            return
        self.wfile.write(data)
        say("%s %s -> %d%s" % (self.command, self.path, reply.status, self.password_word()))

    def password_word(self):
        return "" if self.headers.get("Authorization") else " (no password)"

    def answer(self, status, data):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        if data:
            self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_PUT = do_DELETE = do_POST = do_PROPFIND = do_REPORT = do_MKCALENDAR = do_OPTIONS = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
say("port %d" % server.server_address[1])
server.serve_forever()
