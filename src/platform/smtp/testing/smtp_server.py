#!/usr/bin/python3
"""A real SMTP server for the tests: records every message it accepts as a
block of lines (MAIL, OPTIONS, RCPT..., TLS, LOGIN, PASSWORD, DATA in base64,
END), and can offer STARTTLS and AUTH PLAIN or refuse at a chosen step.
Prints "ready <port>" on standard output once it listens on --port."""

import argparse
import asyncio
import base64
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Recorder:
    def __init__(self, args):
        self.args = args

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.args.refuse_mail:
            return "550 5.7.1 sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse_rcpt:
            return "550 5.1.1 no such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.refuse_data:
            return "554 5.6.0 message refused"
        if self.args.hold_data:
            await asyncio.sleep(self.args.hold_data)
        lines = [f"MAIL {envelope.mail_from}", "OPTIONS " + " ".join(envelope.mail_options)]
        lines += [f"RCPT {address}" for address in envelope.rcpt_tos]
        lines.append(f"TLS {1 if session.ssl is not None else 0}")
        if session.authenticated:
            lines.append("LOGIN " + session.auth_data.login.decode())
            lines.append("PASSWORD " + session.auth_data.password.decode())
        lines.append("DATA " + base64.b64encode(envelope.original_content).decode())
        lines.append("END")
        with open(self.args.out, "a", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        return "250 2.0.0 queued"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--auth", help="user:password to accept with AUTH PLAIN")
    parser.add_argument("--auth-without-tls", action="store_true")
    parser.add_argument("--refuse-mail", action="store_true")
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--refuse-data", action="store_true")
    parser.add_argument("--hold-data", type=float, default=0,
                        help="seconds to wait before answering the end of a message")
    args = parser.parse_args()

    kwargs = {"enable_SMTPUTF8": True, "decode_data": False}
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        kwargs["tls_context"] = context
    if args.auth:
        user, password = args.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            return AuthResult(success=ok, handled=False, auth_data=auth_data)

        kwargs["authenticator"] = authenticator
        kwargs["auth_require_tls"] = not args.auth_without_tls
        kwargs["auth_exclude_mechanism"] = ["LOGIN"]

    controller = Controller(Recorder(args), hostname=args.host, port=args.port, **kwargs)
    controller.start()
    print(f"ready {args.port}", flush=True)
    try:
        asyncio.new_event_loop().run_forever()
    finally:
        controller.stop()


if __name__ == "__main__":
    sys.exit(main())
