#!/usr/bin/python3
"""A real SMTP server for the tests: records every message it accepts as a
block of lines (MAIL, OPTIONS, RCPT..., TLS, LOGIN, PASSWORD, DATA in base64,
SUBJECT and TEXT as a mail reader decodes them, in base64, END), and can
offer STARTTLS and AUTH PLAIN or refuse at a chosen step. It can also act as
a stricter relay: without 8BITMIME or SMTPUTF8, refusing 8-bit data that was
not declared. With --events it logs each login ("AUTH ok" or "AUTH refused")
and each QUIT. Prints "ready <port>" on standard output once it listens on
--port."""

import argparse
import asyncio
import base64
import email
import email.policy
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Recorder:
    def __init__(self, args):
        self.args = args

    def event(self, line):
        if self.args.events:
            with open(self.args.events, "a", encoding="utf-8") as out:
                out.write(line + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.args.no_8bitmime:
            responses = [r for r in responses if r[4:] != "8BITMIME"]
        return responses

    async def handle_QUIT(self, server, session, envelope):
        self.event("QUIT")
        return "221 Bye"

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
        declared = "BODY=8BITMIME" in (o.upper() for o in envelope.mail_options)
        if self.args.strict_8bit and not declared and any(b > 127 for b in envelope.original_content):
            return "550 5.6.0 improper use of 8-bit data in message body"
        if self.args.hold_data:
            await asyncio.sleep(self.args.hold_data)
        lines = [f"MAIL {envelope.mail_from}", "OPTIONS " + " ".join(envelope.mail_options)]
        lines += [f"RCPT {address}" for address in envelope.rcpt_tos]
        lines.append(f"TLS {1 if session.ssl is not None else 0}")
        if session.authenticated:
            lines.append("LOGIN " + session.auth_data.login.decode())
            lines.append("PASSWORD " + session.auth_data.password.decode())
        lines.append("DATA " + base64.b64encode(envelope.original_content).decode())
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        text = message.get_content() if message.get_content_maintype() == "text" else ""
        lines.append("SUBJECT " + base64.b64encode(str(message["Subject"]).encode()).decode())
        lines.append("TEXT " + base64.b64encode(text.encode()).decode())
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
    parser.add_argument("--no-8bitmime", action="store_true")
    parser.add_argument("--no-smtputf8", action="store_true")
    parser.add_argument("--strict-8bit", action="store_true",
                        help="refuse 8-bit data that MAIL FROM did not declare")
    parser.add_argument("--events", help="file for the login and QUIT events")
    parser.add_argument("--hold-data", type=float, default=0,
                        help="seconds to wait before answering the end of a message")
    args = parser.parse_args()

    kwargs = {"enable_SMTPUTF8": not args.no_smtputf8, "decode_data": False}
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        kwargs["tls_context"] = context
    if args.auth:
        user, password = args.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            recorder.event("AUTH ok" if ok else "AUTH refused")
            return AuthResult(success=ok, handled=False, auth_data=auth_data)

        kwargs["authenticator"] = authenticator
        kwargs["auth_require_tls"] = not args.auth_without_tls
        kwargs["auth_exclude_mechanism"] = ["LOGIN"]

    recorder = Recorder(args)
    controller = Controller(recorder, hostname=args.host, port=args.port, **kwargs)
    controller.start()
    print(f"ready {args.port}", flush=True)
    try:
        asyncio.new_event_loop().run_forever()
    finally:
        controller.stop()


if __name__ == "__main__":
    sys.exit(main())
