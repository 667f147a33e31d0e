"""A real FTP server for the upload tests: pyftpdlib on 127.0.0.1, a free port.

Prints "PORT <n>" once listening, then one line per command received ("CMD <line>").
Users: the given user with its password, and "ftp" with any password (anonymous).
"""
import argparse
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Authorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        if username == "ftp":
            return
        if not self.has_user(username) or self.user_table[username]["pwd"] != password:
            raise AuthenticationFailed("Authentication failed.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse-pasv", action="store_true")
    parser.add_argument("--idle-timeout", type=float, default=300)
    # Store the bytes of an ASCII-type upload as they come, as vsftpd does by default, instead
    # of turning CR LF into the local line end.
    parser.add_argument("--store-as-sent", action="store_true")
    args = parser.parse_args()

    authorizer = Authorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmw")
    authorizer.add_user("ftp", "", args.root, perm="elradfmw")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            print("CMD " + line, flush=True)
            super().pre_process_command(line, cmd, arg)

        def ftp_PASV(self, line):
            if args.refuse_pasv:
                self.respond("425 Passive mode refused.")
            else:
                super().ftp_PASV(line)

        def ftp_STOR(self, file, mode="w"):
            if args.store_as_sent:
                self._current_type = "i"
            return super().ftp_STOR(file, mode)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.05
    Handler.timeout = args.idle_timeout
    Handler.banner = "Kestrova test server ready."
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    sys.exit(main())
