"""The page's folder served on 127.0.0.1 at a port the system picks, logging
every path asked for, so that a test can tell the page asked for nothing else."""

import http.server
import threading
from pathlib import Path

SITE_FILES = ('index.html', 'page.css', 'page.js', 'rosette.js', 'rosette.wasm')
_TYPES = {'.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.wasm': 'application/wasm'}


class SiteServer:
    """missing: names of the page's files to answer 404 for, as a server without them would."""

    def __init__(self, site_dir, missing=()):
        self.site_dir = Path(site_dir)
        self.served = []  # every path asked for, in order
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split('?', 1)[0]
                server.served.append(path)
                name = 'index.html' if path == '/' else path[1:]
                if name not in SITE_FILES or name in missing:
                    self.send_error(404)
                    return
                body = (server.site_dir / name).read_bytes()
                self.send_response(200)
                self.send_header('Content-Type', _TYPES[Path(name).suffix])
                self.send_header('Content-Length', str(len(body)))
                self.send_header('Cache-Control', 'no-store')
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass  # the paths are kept in served instead

        self._httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self._httpd.daemon_threads = True
        self.origin = f'http://127.0.0.1:{self._httpd.server_address[1]}'
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def foreign_paths(self, since=0):
        """Paths asked for (from the since-th on) that are not the page's own files."""
        return [p for p in self.served[since:] if p != '/' and p[1:] not in SITE_FILES]

    def close(self):
        self._httpd.shutdown()
        self._httpd.server_close()


def missing_site_files(site_dir):
    return [str(Path(site_dir) / f) for f in SITE_FILES if not (Path(site_dir) / f).is_file()]
