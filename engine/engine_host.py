# The warm engine host. Started as `python3 -c <this> SOCKET ENGINE IDLE_LIMIT`, it loads the engine and
# compiles its extractors' address and embed patterns once, then forks a ready copy of itself
# for each run asked for on SOCKET. A cold engine spends most of a short run there (about a
# second of regular-expression compiling and module imports on every start).
#
# Protocol, one connection per run:
#   request   one JSON line: {"nonce": "<hex>", "argv": [...], "cwd": "<folder or empty>"}
#   output    the run's standard output and error, merged, as they are written; the first line
#             is "<nonce> pid <pid>" (the run leads a process group of its own), the last one
#             "<nonce> exit <code>" (written by the run itself, so that it stands even when the
#             host is gone) or "<nonce> signal <number>".
# A request the host cannot serve (not a request, a fork that fails) closes that connection
# alone, before any pid line: the application then starts that run on its own.
# Closing the connection ends the run's group. On standard input, the line "drain" stops taking
# runs (the engine file changed: a new host takes the new ones) and ends the host once its runs
# have ended; the end of input (the application is gone) ends every run and the host. A host
# without runs for IDLE_LIMIT seconds gives its memory back and ends (exit status 0); the
# application starts it again when it needs it.
#
# Nothing is imported from the folder the application was started from, nor from a run's
# working folder (a download folder holds whatever a site named its files): `-c` puts the
# current folder first on the import path, so every relative entry goes before any import.
import sys
sys.path[:] = [entry for entry in sys.path if entry.startswith('/')]  # the host runs on POSIX systems only
import errno
import json
import os
import re
import select
import signal
import socket
import sys
import time
import traceback
import zipfile

SOCKET_PATH = sys.argv[1]
ENGINE_PATH = sys.argv[2]
IDLE_LIMIT = float(sys.argv[3])


def load_engine():
    if zipfile.is_zipfile(ENGINE_PATH):
        # As the zipapp run on its own: the archive itself first.
        sys.path.insert(0, ENGINE_PATH)
    else:
        # A launcher script finds the engine the way it would when run itself: its own folder first.
        sys.path.insert(0, os.path.dirname(os.path.abspath(ENGINE_PATH)))
    # The extractors' patterns go through the module cache; keep them all.
    if hasattr(re, '_MAXCACHE'):
        re._MAXCACHE = max(re._MAXCACHE, 16384)
    import yt_dlp
    from yt_dlp.extractor import gen_extractor_classes
    for extractor in gen_extractor_classes():
        try:
            extractor.suitable('http://127.0.0.1/')
            real = getattr(extractor, 'real_class', extractor)
            for pattern in getattr(real, '_EMBED_REGEX', None) or ():
                re.compile(pattern)
        except Exception:
            pass
    try:
        yt_dlp.YoutubeDL({'quiet': True, 'no_warnings': True, 'logger': None}).close()
    except Exception:
        pass
    return yt_dlp


def exit_code_of(exit):
    code = exit.code
    if code is None:
        return 0
    if isinstance(code, int):
        return code & 0xFF
    try:
        print(code, file=sys.stderr)
    except Exception:
        pass
    return 1


def run_child(engine, connection, request, listener, others):
    # A process group of its own in the application's session (a new session would be a
    # scheduling group of its own, outside the host's lower priority).
    os.setpgid(0, 0)
    # The signals as a freshly started engine has them (Python itself ignores SIGPIPE).
    for number in (signal.SIGCHLD, signal.SIGTERM):
        signal.signal(number, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.set_wakeup_fd(-1)
    listener.close()
    for other in others:
        try:
            os.close(other)
        except OSError:
            pass
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, 0)
    os.close(null)
    os.dup2(connection.fileno(), 1)
    os.dup2(connection.fileno(), 2)
    connection.close()
    code = 1
    nonce = request['nonce']
    try:
        if request['cwd']:
            os.chdir(request['cwd'])
        os.write(1, ('%s pid %d\n' % (nonce, os.getpid())).encode())
        sys.stdin = open(0, 'r', closefd=False)
        sys.stdout = open(1, 'w', encoding='utf-8', errors='surrogateescape', buffering=1, closefd=False)
        sys.stderr = open(2, 'w', encoding='utf-8', errors='backslashreplace', buffering=1, closefd=False)
        argv = request['argv']
        sys.argv = [ENGINE_PATH] + argv
        try:
            engine.main(argv)
            code = 0
        except SystemExit as exit:
            code = exit_code_of(exit)
        except KeyboardInterrupt:
            code = 130
        except BaseException:
            traceback.print_exc()
            code = 1
    finally:
        try:
            sys.stdout.flush()
            sys.stderr.flush()
        except Exception:
            pass
        # The run's own last line: the application learns how it ended even if the host is gone.
        try:
            os.write(1, ('\n%s exit %d\n' % (nonce, code)).encode())
        except Exception:
            pass
        os._exit(code)


def read_request(connection):
    connection.settimeout(5)
    data = b''
    while not data.endswith(b'\n'):
        piece = connection.recv(65536)
        if not piece:
            return None
        data += piece
        if len(data) > 4 * 1024 * 1024:
            return None
    connection.settimeout(None)
    request = json.loads(data)
    if not isinstance(request, dict):
        return None
    nonce, argv, cwd = request.get('nonce'), request.get('argv'), request.get('cwd', '')
    if not isinstance(nonce, str) or not re.fullmatch('[0-9a-f]{8,64}', nonce):
        return None
    if not isinstance(argv, list) or not all(isinstance(argument, str) for argument in argv):
        return None
    if not isinstance(cwd, str):
        return None
    return {'nonce': nonce, 'argv': argv, 'cwd': cwd}


def end_group(pid, number):
    try:
        os.killpg(pid, number)
    except OSError:
        # Not yet a group of its own (it had only just been forked): the run alone.
        try:
            os.kill(pid, number)
        except OSError:
            pass


def reap(runs, abandoned):
    """Collects the runs that ended and tells their askers how."""
    while runs:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        connection, nonce = runs.pop(pid, (None, None))
        abandoned.discard(pid)
        if connection is None:
            continue
        if os.WIFSIGNALED(status):
            trailer = '\n%s signal %d\n' % (nonce, os.WTERMSIG(status))
        else:
            trailer = '\n%s exit %d\n' % (nonce, os.waitstatus_to_exitcode(status))
        try:
            connection.sendall(trailer.encode())
        except OSError:
            pass
        connection.close()


def watch_askers(runs, abandoned, ready):
    for pid, (connection, _) in list(runs.items()):
        if connection in ready:
            # Nothing is ever sent after the request: readable means the asker is gone.
            try:
                gone = not connection.recv(1, socket.MSG_DONTWAIT)
            except BlockingIOError:
                gone = False
            except OSError:
                gone = True
            if gone:
                end_group(pid, signal.SIGKILL)
                abandoned.add(pid)


def take_run(engine, listener, runs, others):
    """Serves one connection. Whatever goes wrong here fails this run alone: its connection
    closes before any pid line, and the application starts that run on its own."""
    try:
        connection, _ = listener.accept()
    except OSError:
        return
    try:
        request = read_request(connection)
        if request is None:
            connection.close()
            return
        sys.stdout.flush()
        sys.stderr.flush()
        pid = os.fork()
    except Exception:
        connection.close()
        return
    if pid == 0:
        run_child(engine, connection, request, listener, others)
    runs[pid] = (connection, request['nonce'])


def end_runs(runs):
    """Asks every run's group to end, then kills what is left after a moment."""
    for pid in runs:
        end_group(pid, signal.SIGTERM)
    deadline = time.monotonic() + 1.5
    while runs and time.monotonic() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            time.sleep(0.02)
        else:
            runs.pop(pid, None)
    for pid in runs:
        end_group(pid, signal.SIGKILL)


def serve(engine):
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_write, False)
    os.set_blocking(wake_read, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGCHLD, lambda *_: None)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(SOCKET_PATH)
    listener.listen(16)
    runs = {}  # pid -> (connection, nonce)
    abandoned = set()  # runs whose asker is gone: their connection is no longer watched
    draining = False
    idle_since = time.monotonic()
    try:
        while True:
            if draining and not runs:
                break
            watched = [0, wake_read] + [
                connection for pid, (connection, _) in runs.items() if pid not in abandoned]
            if not draining:
                watched.append(listener)
            wait = None
            if runs:
                idle_since = time.monotonic()
            elif not draining:
                wait = IDLE_LIMIT - (time.monotonic() - idle_since)
                if wait <= 0:
                    break
            try:
                ready, _, _ = select.select(watched, [], [], wait)
            except InterruptedError:
                continue
            if 0 in ready:
                said = os.read(0, 4096)
                if not said:
                    break  # the application is gone
                if b'drain' in said and not draining:
                    # Runs go on; new ones go to the new host.
                    draining = True
                    listener.close()
                    remove_quietly(os.unlink, SOCKET_PATH)
            if wake_read in ready:
                try:
                    while os.read(wake_read, 4096):
                        pass
                except BlockingIOError:
                    pass
            reap(runs, abandoned)
            watch_askers(runs, abandoned, ready)
            if not draining and listener in ready:
                others = [wake_read, wake_write] + [c.fileno() for c, _ in runs.values()]
                take_run(engine, listener, runs, others)
    finally:
        end_runs(runs)
        # The folder was made for this host alone; the application may be gone already.
        remove_quietly(os.unlink, SOCKET_PATH)
        remove_quietly(os.rmdir, os.path.dirname(SOCKET_PATH))


def remove_quietly(remove, path):
    try:
        remove(path)
    except OSError:
        pass


def main():
    engine = load_engine()
    try:
        import gc
        gc.freeze()  # forked runs share the loaded engine instead of copying it page by page
    except Exception:
        pass
    serve(engine)


if __name__ == '__main__':
    main()
