#!/usr/bin/python3
"""SMTP sink for the tests: a real aiosmtpd server that stores every message it accepts.

Usage: smtp_sink.py PORT FOLDER
Each accepted message becomes FOLDER/<time>-<n>.json with the envelope sender, the recipients,
the HELO name and the data as the server received it (base64 of the bytes after the final "."
line was removed and dot-unstuffing was done). Recipients in the domain "refused.test" are
answered 550, so that tests can see a refused recipient on a real server.
"""
import asyncio
import base64
import json
import os
import sys
import time

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().endswith("@refused.test"):
            return "550 5.1.1 <%s>: recipient refused" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": base64.b64encode(envelope.original_content or envelope.content).decode("ascii"),
        }
        name = "%d-%d-%d" % (time.time_ns(), os.getpid(), self.count)
        tmp = os.path.join(self.folder, "." + name + ".tmp")
        with open(tmp, "w") as f:
            json.dump(record, f)
        os.rename(tmp, os.path.join(self.folder, name + ".json"))
        return "250 Message accepted for delivery"


def main():
    port = int(sys.argv[1])
    folder = sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    controller = Controller(Store(folder), hostname="127.0.0.1", port=port, ready_timeout=10)
    controller.start()
    try:
        while True:
            time.sleep(3600)
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
