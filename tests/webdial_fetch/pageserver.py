#!/usr/bin/env python3
"""A real HTTP/1.0 server for the address page tests: serves the files of a directory, and
answers the paths listed in its redirects file (lines "path code location") with that
redirection. Prints the port it listens on, then serves until killed."""
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        redirects = os.path.join(self.directory, "_redirects")
        if os.path.exists(redirects):
            with open(redirects, encoding="latin-1") as table:
                for line in table:
                    parts = line.rstrip("\n").split(" ", 2)
                    if len(parts) == 3 and parts[0] == self.path:
                        self.send_response(int(parts[1]))
                        self.send_header("Location", parts[2])
                        self.end_headers()
                        return
        super().do_GET()

    def log_message(self, format, *args):
        sys.stderr.write("%s\n" % (format % args))
        sys.stderr.flush()


def main():
    address, port, root = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    handler = lambda *a, **k: Handler(*a, directory=root, **k)
    server = http.server.HTTPServer((address, port), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
