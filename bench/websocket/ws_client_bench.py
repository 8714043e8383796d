#!/usr/bin/python3
"""Baseline peer: round trips of one message with a Python `websockets`
client. Usage: ws_client_bench.py URL COUNT SIZE; prints the seconds that
COUNT round trips took (after one warm-up)."""
import asyncio
import sys
import time

import websockets


async def main(url, count, size):
    payload = b"x" * size
    async with websockets.connect(url, max_size=None, ping_interval=None) as ws:
        await ws.send(payload)
        await ws.recv()
        start = time.perf_counter()
        for _ in range(count):
            await ws.send(payload)
            await ws.recv()
        print("%.9f" % (time.perf_counter() - start), flush=True)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
