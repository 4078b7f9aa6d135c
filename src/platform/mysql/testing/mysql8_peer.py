#!/usr/bin/python3
"""A database peer that greets and authenticates as a MySQL 8.0 server does.

It speaks just enough of the client/server protocol for the connection tests:
the v10 greeting offering caching_sha2_password, TLS on request (--cert and
--key), and a login that always asks for full authentication, so the client
must send the password inside TLS or encrypted with the server's RSA key. It
answers COM_PING and COM_QUERY with OK; with --infile it answers the first
query with a LOCAL INFILE request instead. With --switch-to it asks the client
to change to another authentication plugin first.

Every event goes to the file of --out, one line each:
  tls                      the client started TLS
  key-requested            the client asked for the server's public key
  password <how> <text>    the password as received: clear, tls or rsa
  switch-refused           the client answered a plugin switch with nothing
  login ok|denied
  infile-bytes <n>         the bytes sent in answer to a LOCAL INFILE request
It prints "ready" on standard output once it listens.
"""

import argparse
import os
import socket
import ssl
import struct
import threading

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

CLIENT_LONG_PASSWORD = 1
CLIENT_LONG_FLAG = 4
CLIENT_CONNECT_WITH_DB = 8
CLIENT_LOCAL_FILES = 128
CLIENT_PROTOCOL_41 = 512
CLIENT_SSL = 2048
CLIENT_TRANSACTIONS = 8192
CLIENT_SECURE_CONNECTION = 32768
CLIENT_MULTI_RESULTS = 1 << 17
CLIENT_PS_MULTI_RESULTS = 1 << 18
CLIENT_PLUGIN_AUTH = 1 << 19
CLIENT_PLUGIN_AUTH_LENENC = 1 << 21

CACHING_SHA2 = b"caching_sha2_password"


class Events:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def add(self, line):
        with self.lock, open(self.path, "a", encoding="utf-8") as out:
            out.write(line + "\n")


class Packets:
    """MySQL packets over a socket (plain or TLS) with their sequence ids."""

    def __init__(self, sock):
        self.sock = sock
        self.seq = 0

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def read(self):
        header = self.read_exact(4)
        length = header[0] | header[1] << 8 | header[2] << 16
        self.seq = (header[3] + 1) % 256
        return self.read_exact(length)

    def write(self, payload):
        header = struct.pack("<I", len(payload))[:3] + bytes([self.seq])
        self.seq = (self.seq + 1) % 256
        self.sock.sendall(header + payload)


def ok_packet():
    return b"\x00\x00\x00\x02\x00\x00\x00"


def err_packet(code, state, message):
    return b"\xff" + struct.pack("<H", code) + b"#" + state + message.encode()


def greeting(scramble, capabilities):
    return (
        b"\x0a"
        + b"8.0.36\x00"
        + struct.pack("<I", 42)
        + scramble[:8]
        + b"\x00"
        + struct.pack("<H", capabilities & 0xFFFF)
        + bytes([255])  # utf8mb4_0900_ai_ci
        + struct.pack("<H", 2)
        + struct.pack("<H", capabilities >> 16)
        + bytes([21])
        + b"\x00" * 10
        + scramble[8:]
        + b"\x00"
        + CACHING_SHA2
        + b"\x00"
    )


def cstring(data, pos):
    end = data.index(b"\x00", pos)
    return data[pos:end], end + 1


def lenenc(data, pos):
    first = data[pos]
    if first < 0xFB:
        return first, pos + 1
    size = {0xFC: 2, 0xFD: 3, 0xFE: 8}[first]
    return int.from_bytes(data[pos + 1 : pos + 1 + size], "little"), pos + 1 + size


def parse_response(data):
    """The client's plugin name from a HandshakeResponse41."""
    caps = struct.unpack_from("<I", data, 0)[0]
    pos = 32
    _user, pos = cstring(data, pos)
    if caps & CLIENT_PLUGIN_AUTH_LENENC:
        length, pos = lenenc(data, pos)
    else:
        length, pos = data[pos], pos + 1
    pos += length
    if caps & CLIENT_CONNECT_WITH_DB and pos < len(data):
        _db, pos = cstring(data, pos)
    plugin = b""
    if caps & CLIENT_PLUGIN_AUTH and pos < len(data):
        plugin, pos = cstring(data, pos)
    return caps, plugin


class Session:
    def __init__(self, conn, options, events):
        self.conn = conn
        self.options = options
        self.events = events
        self.packets = Packets(conn)
        self.tls = False
        self.scramble = os.urandom(20).replace(b"\x00", b"\x01")

    def run(self):
        try:
            self.login() and self.commands()
        except (EOFError, ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            self.conn.close()

    def capabilities(self):
        caps = (
            CLIENT_LONG_PASSWORD | CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB | CLIENT_LOCAL_FILES
            | CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION
            | CLIENT_MULTI_RESULTS | CLIENT_PS_MULTI_RESULTS | CLIENT_PLUGIN_AUTH
            | CLIENT_PLUGIN_AUTH_LENENC
        )
        return caps | CLIENT_SSL if self.options.cert else caps

    def login(self):
        self.packets.write(greeting(self.scramble, self.capabilities()))
        response = self.packets.read()
        caps = struct.unpack_from("<I", response, 0)[0]
        if len(response) == 32 and caps & CLIENT_SSL:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.options.cert, self.options.key)
            self.packets.sock = context.wrap_socket(self.conn, server_side=True)
            self.tls = True
            self.events.add("tls")
            response = self.packets.read()
        _caps, plugin = parse_response(response)
        if self.options.switch_to:
            self.packets.write(b"\xfe" + self.options.switch_to.encode() + b"\x00" + self.scramble + b"\x00")
            answer = self.packets.read()
            if answer:
                self.events.add("password switched " + answer.rstrip(b"\x00").decode(errors="replace"))
            else:
                self.events.add("switch-refused")
            return self.deny()
        if plugin != CACHING_SHA2:
            self.packets.write(b"\xfe" + CACHING_SHA2 + b"\x00" + self.scramble + b"\x00")
            self.packets.read()  # the scramble answer, ignored: full authentication follows
        self.packets.write(b"\x01\x04")  # perform full authentication
        answer = self.packets.read()
        if answer == b"\x02":
            self.events.add("key-requested")
            self.packets.write(b"\x01" + self.public_key_pem())
            answer = self.packets.read()
            password = self.decrypt(answer)
            how = "rsa"
        elif self.tls:
            password, how = answer.rstrip(b"\x00"), "tls"
        elif len(answer) == self.private_key().key_size // 8:
            password, how = self.decrypt(answer), "rsa"
        else:
            password, how = answer.rstrip(b"\x00"), "clear"
        self.events.add("password %s %s" % (how, password.decode(errors="replace")))
        if password != self.options.password.encode():
            return self.deny()
        self.events.add("login ok")
        self.packets.write(ok_packet())
        return True

    def deny(self):
        self.events.add("login denied")
        self.packets.write(err_packet(1045, b"28000", "Access denied for user"))
        return False

    def private_key(self):
        with open(self.options.rsa_key, "rb") as f:
            return serialization.load_pem_private_key(f.read(), password=None)

    def public_key_pem(self):
        return self.private_key().public_key().public_bytes(
            serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo
        )

    def decrypt(self, data):
        oaep = padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None)
        plain = self.private_key().decrypt(data, oaep)
        clear = bytes(b ^ self.scramble[i % 20] for i, b in enumerate(plain))
        return clear.rstrip(b"\x00")

    def commands(self):
        infile_asked = False
        while True:
            self.packets.seq = 0
            packet = self.packets.read()
            command = packet[:1]
            if command == b"\x01":  # COM_QUIT
                return
            if command == b"\x03" and self.options.infile and not infile_asked:
                infile_asked = True
                self.packets.write(b"\xfb" + self.options.infile.encode())
                received = 0
                while True:
                    chunk = self.packets.read()
                    if not chunk:
                        break
                    received += len(chunk)
                self.events.add("infile-bytes %d" % received)
                self.packets.write(ok_packet())
            elif command in (b"\x03", b"\x0e", b"\x02"):  # query, ping, init db
                self.packets.write(ok_packet())
            else:
                self.packets.write(err_packet(1047, b"08S01", "Unknown command"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--rsa-key", required=True, help="the server's RSA private key (PEM)")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--infile")
    parser.add_argument("--switch-to")
    options = parser.parse_args()
    events = Events(options.out)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(16)
    print("ready", flush=True)
    while True:
        conn, _ = listener.accept()
        session = Session(conn, options, events)
        threading.Thread(target=session.run, daemon=True).start()


if __name__ == "__main__":
    main()
