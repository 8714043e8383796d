#!/usr/bin/python3
"""WebSocket peer for the engine's tests, on 127.0.0.1.

A server made with the `websockets` package (ws, or wss with --cert/--key)
answers by path:
  /echo            every message back as it came (text or binary)
  /close?code=N&reason=R   closes with that code and reason after the open
  /drop            drops the TCP connection without a closing handshake
  /refuse          refuses the opening handshake with HTTP 403
  /proto           echoes the chosen sub-protocol as its first message
  /flood?count=N&size=S&binary=1   sends N messages of S bytes (N 0: until the
                   connection ends) as fast as the client reads them
A raw TCP server answers by the request line's path as well:
  /hang            reads the request and never answers
  /badframe        completes the handshake, then sends a frame with a reserved opcode
  /hugeframe       completes the handshake, then announces a 2^40-byte frame
  /badaccept       answers 101 with a wrong Sec-WebSocket-Accept
Prints "READY <ws port> <raw port>" when both listen; stops when stdin closes.
"""
import argparse
import asyncio
import base64
import hashlib
import http
import ssl
import sys
import urllib.parse

import websockets

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


async def handler(ws, path=None):
    url = urllib.parse.urlparse(ws.path)
    query = urllib.parse.parse_qs(url.query)
    if url.path == "/close":
        await ws.close(int(query.get("code", ["1000"])[0]), query.get("reason", [""])[0])
        return
    if url.path == "/drop":
        ws.transport.abort()
        return
    if url.path == "/flood":
        count = int(query.get("count", ["0"])[0])
        size = int(query.get("size", ["1024"])[0])
        payload = b"x" * size if query.get("binary", ["0"])[0] == "1" else "x" * size
        sent = 0
        try:
            # send() waits while the client does not read (flow control).
            while count == 0 or sent < count:
                await ws.send(payload)
                sent += 1
        except websockets.ConnectionClosed:
            pass
        return
    if url.path == "/proto":
        await ws.send(ws.subprotocol or "")
    try:
        async for message in ws:
            await ws.send(message)
    except websockets.ConnectionClosed:
        pass


async def process_request(path, headers):
    if path.startswith("/refuse"):
        return http.HTTPStatus.FORBIDDEN, [], b"no\n"
    return None


async def raw(reader, writer):
    try:
        request = await reader.readuntil(b"\r\n\r\n")
    except Exception:
        writer.close()
        return
    lines = request.decode("latin-1").split("\r\n")
    path = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else "/"
    key = ""
    for line in lines[1:]:
        if line.lower().startswith("sec-websocket-key:"):
            key = line.split(":", 1)[1].strip()
    if path.startswith("/hang"):
        try:
            await reader.read()
        except Exception:
            pass
        writer.close()
        return
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    if path.startswith("/badaccept"):
        accept = base64.b64encode(b"0" * 20).decode()
    writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
    if path.startswith("/badframe"):
        writer.write(bytes([0x83, 0x02]) + b"no")  # opcode 3 is reserved
    elif path.startswith("/hugeframe"):
        writer.write(bytes([0x82, 0x7F]) + (1 << 40).to_bytes(8, "big") + b"x" * 1024)
    await writer.drain()
    try:
        await reader.read()
    except Exception:
        pass
    writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    server = await websockets.serve(handler, "127.0.0.1", 0, ssl=context, subprotocols=["chat.v2", "chat"],
                                    process_request=process_request, max_size=None, ping_interval=None)
    raw_server = await asyncio.start_server(raw, "127.0.0.1", 0)
    ws_port = server.sockets[0].getsockname()[1]
    raw_port = raw_server.sockets[0].getsockname()[1]
    print("READY %d %d" % (ws_port, raw_port), flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()
    raw_server.close()


if __name__ == "__main__":
    asyncio.run(main())
