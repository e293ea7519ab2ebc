#!/usr/bin/python3
"""Local ingest simulator for rehearsals and scripted runs.

One nginx (RTMP module, RTMPS through the stream module) with an application per platform. In front
of every server sits a TCP impairment proxy (the URL the status service lists) and an edge-control
port that reads one JSON line per connection: {"drop": true} cuts every connection through the proxy,
{"stall": n} stops forwarding for n seconds, {"throttle": kbps} limits each direction, {"clear": true}
lifts everything; the connection closes once the command has taken effect. A small HTTP/1.0 status
service lists the servers. Every port is a free one unless given; --ports-file names them all.
With --send, the program is instead the client of one running simulator's edge-control port.
Only loopback addresses are used.
"""
import argparse, base64, grp, json, os, pwd, signal, socket, subprocess, sys, tempfile, threading, time

PLATFORMS = [  # id, display name, TLS
    ("youtube", "YouTube", False), ("youtubeVertical", "YouTube Shorts", False), ("twitch", "Twitch", False),
    ("kick", "Kick", False), ("tiktok", "TikTok", False), ("instagram", "Instagram", True),
    ("facebook", "Facebook", True), ("custom", "Custom", False),
]
LOG_LOCK = threading.Lock()


def log(*parts):
    with LOG_LOCK:
        print(time.strftime("%H:%M:%S"), *parts, flush=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listener(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s


class Proxy:
    """Forwards a public port to nginx and applies the edge-control commands."""

    def __init__(self, name, upstream, port, edge_port):
        self.name, self.upstream = name, upstream
        self.sock, self.edge = listener(port), listener(edge_port)
        # A small receive buffer, set before accepting so the window is scaled to it: the kernel then
        # acknowledges little more than the pump forwards, as an ingest does, and a drop loses only that.
        # With the default, megabytes a stalled pump never forwarded counted as taken by the ingest.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        self.port, self.edge_port = self.sock.getsockname()[1], self.edge.getsockname()[1]
        self.lock = threading.Lock()
        self.conns = []
        self.stall_until = 0.0
        self.kbps = 0
        threading.Thread(target=self.accept_loop, daemon=True).start()
        threading.Thread(target=self.edge_loop, daemon=True).start()

    def accept_loop(self):
        while True:
            client, _ = self.sock.accept()
            try:
                server = socket.create_connection(("127.0.0.1", self.upstream))
            except OSError:
                client.close()
                continue
            with self.lock:
                self.conns.append((client, server))
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    def pump(self, src, dst):
        try:
            while True:
                data = src.recv(16384)
                if not data:
                    break
                while time.time() < self.stall_until:
                    time.sleep(0.05)
                if self.kbps > 0:
                    time.sleep(len(data) * 8 / (self.kbps * 1000.0))
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def edge_loop(self):
        while True:
            conn, _ = self.edge.accept()
            data = b""
            conn.settimeout(2)
            try:
                while not data.endswith(b"\n"):
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            try:
                self.apply(json.loads(data.decode() or "{}"))
            except ValueError:
                log(self.name, "edge: unreadable command", repr(data))
            # Closed only now, so a sender that waits for the close knows the command is in force.
            conn.close()

    def apply(self, cmd):
        log(self.name, "edge:", json.dumps(cmd))
        if cmd.get("clear"):
            self.stall_until, self.kbps = 0.0, 0
        if isinstance(cmd.get("stall"), (int, float)):
            self.stall_until = time.time() + float(cmd["stall"])
        if isinstance(cmd.get("throttle"), (int, float)):
            self.kbps = int(cmd["throttle"])
        if cmd.get("drop"):
            with self.lock:
                conns, self.conns = self.conns, []
            for pair in conns:
                for s in pair:
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass


def nginx_conf(d, rtmp_port, tls_port):
    # Started by root, nginx would run its workers as nobody, who cannot write the recordings beneath a
    # private folder such as $XDG_RUNTIME_DIR: they run as whoever started the simulator. Any other user
    # keeps their own workers anyway (nginx only warns about the directive then).
    user = ""
    if os.geteuid() == 0:
        user = f"user {pwd.getpwuid(os.geteuid()).pw_name} {grp.getgrgid(os.getegid()).gr_name};\n"
    apps = "\n".join(
        f"        application {pid} {{ live on; record all; record_path {d}/rec; record_unique on;"
        f" allow publish 127.0.0.1; deny publish all; allow play 127.0.0.1; deny play all; }}"
        for pid, _, _ in PLATFORMS)
    return f"""load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
load_module /usr/lib/nginx/modules/ngx_stream_module.so;
{user}worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/logs/error.log info;
events {{ worker_connections 256; }}
rtmp {{
    access_log {d}/logs/rtmp_access.log;
    server {{
        listen 127.0.0.1:{rtmp_port}; chunk_size 4096;
{apps}
    }}
}}
stream {{
    server {{ listen 127.0.0.1:{tls_port} ssl; ssl_certificate {d}/cert.pem; ssl_certificate_key {d}/key.pem;
             ssl_protocols TLSv1.2 TLSv1.3; proxy_pass 127.0.0.1:{rtmp_port}; }}
}}
"""


def status_service(port, servers, cert_der):
    sock = listener(port)
    doc = json.dumps({"servers": servers, "cert_der_base64": base64.b64encode(cert_der).decode()}).encode()
    page = ("<html><body><h1>Test ingest servers</h1><ul>" +
            "".join(f"<li>{s['name']}: {s['url']} key {s['suggested_key']}</li>" for s in servers) +
            "</ul></body></html>").encode()

    def reply(conn):
        try:
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 8192:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                request += chunk
            path = request.split(b" ")[1].decode() if request.count(b" ") >= 2 else "/"
            body, kind, status = {"/api/servers": (doc, "application/json", "200 OK"),
                                  "/cert.der": (cert_der, "application/pkix-cert", "200 OK"),
                                  "/": (page, "text/html", "200 OK")}.get(path, (b"not found", "text/plain", "404 Not Found"))
            conn.sendall(f"HTTP/1.0 {status}\r\nContent-Type: {kind}\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body)
        except OSError:
            pass
        conn.close()

    def loop():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=reply, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def alive(pid):
    """Whether the process runs: one that has ended but waits for its parent to collect it does not."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def send(ports_file, server_id, command):
    """Sends one edge-control command to a running simulator's server; returns the exit status."""
    try:
        with open(ports_file) as f:
            servers = json.load(f)["servers"]
    except (OSError, ValueError, KeyError, TypeError):
        print("The test servers aren't running. Start them with tools/ingest-sim/testservers.sh start.",
              file=sys.stderr)
        return 1
    ids = [s.get("id") for s in servers]
    if server_id not in ids:
        print(f"There is no test server {server_id!r}; the servers are {', '.join(map(str, ids))}.",
              file=sys.stderr)
        return 2
    port = servers[ids.index(server_id)]["edge_port"]
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as conn:
            conn.sendall(json.dumps(command).encode() + b"\n")
            conn.shutdown(socket.SHUT_WR)
            while conn.recv(4096):
                pass
    except OSError as e:
        print(f"The test servers did not take the command ({e.strerror or e}); are they still running?",
              file=sys.stderr)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=None, help="working folder (default: a new temporary one)")
    parser.add_argument("--status-port", type=int, default=0,
                        help="the status service's port (default: a free one)")
    parser.add_argument("--ports-file", default=None, help="write the chosen ports here as JSON once ready")
    parser.add_argument("--send", nargs=2, metavar=("SERVER", "JSON"),
                        help="send the edge-control command JSON to SERVER of the simulator that wrote --ports-file")
    args = parser.parse_args()
    if args.send:
        if not args.ports_file:
            parser.error("--send needs --ports-file")
        try:
            command = json.loads(args.send[1])
        except ValueError:
            parser.error(f"{args.send[1]!r} is not JSON")
        sys.exit(send(args.ports_file, args.send[0], command))
    d = os.path.abspath(args.dir or tempfile.mkdtemp(prefix="ingest-sim-"))
    os.makedirs(f"{d}/logs", exist_ok=True)
    os.makedirs(f"{d}/rec", exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", f"{d}/key.pem", "-out", f"{d}/cert.pem"], check=True, capture_output=True)
    cert_der = subprocess.run(["openssl", "x509", "-in", f"{d}/cert.pem", "-outform", "DER"], check=True,
                              capture_output=True).stdout
    rtmp_port, tls_port = free_port(), free_port()
    with open(f"{d}/nginx.conf", "w") as f:
        f.write(nginx_conf(d, rtmp_port, tls_port))

    def quit_nginx():
        # Returns once nginx is gone, so the recordings are complete when whoever stopped us sees us end.
        try:
            with open(f"{d}/nginx.pid") as f:
                nginx = int(f.read().strip())
            os.kill(nginx, signal.SIGQUIT)
            for _ in range(200):
                if not alive(nginx):
                    break
                time.sleep(0.05)
        except (OSError, ValueError):
            pass

    def stop(*_):
        if args.ports_file:
            try:
                os.unlink(args.ports_file)
            except OSError:
                pass
        quit_nginx()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    subprocess.run(["nginx", "-p", d, "-e", f"{d}/logs/error.log", "-c", f"{d}/nginx.conf"], check=True)
    try:
        servers = []
        for pid, name, tls in PLATFORMS:
            proxy = Proxy(pid, tls_port if tls else rtmp_port, 0, 0)
            scheme = "rtmps" if tls else "rtmp"
            servers.append({"id": pid, "name": name, "url": f"{scheme}://127.0.0.1:{proxy.port}/{pid}",
                            "suggested_key": f"{pid}-sim-key", "edge_port": proxy.edge_port})
            log(pid, servers[-1]["url"], "edge", proxy.edge_port)
        status = status_service(args.status_port, servers, cert_der)
    except BaseException:
        quit_nginx()  # a simulator that failed to start leaves no nginx behind
        raise
    log("status service on", f"http://127.0.0.1:{status}/", "folder", d)
    if args.ports_file:
        with open(args.ports_file + ".tmp", "w") as f:
            json.dump({"status": status, "dir": d, "servers": servers}, f)
        os.rename(args.ports_file + ".tmp", args.ports_file)

    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
