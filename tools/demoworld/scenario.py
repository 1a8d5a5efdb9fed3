"""Scenario of the world-server stand-in that serves the demo world.

    python3 tools/worldsrv/worldsrv.py --scenario tools/demoworld/scenario.py [--set key=value ...]

The client logs in (11); the scenario answers with the login reply (12),
takes the avatar login (13), brings the client's store up to date with the
resource update (16, 17..., 18: the resources newer than the version the
login reported; only 16 and 18 when there are none) and sends the region (100, 101).

--set keys (all optional):
  avatars=a,b,...   names in the slots of the login reply (default "tester";
                    an empty name is a free slot)
  slots=N           number of name slots (default: the number of names)
  newavatar=0|1     the account may create an avatar (default 0)
  loggedin=MASK     bit i marks slot i as logged in already (default 0)
  keepalive=S       send the keep-alive interval S seconds after the login
  loginerror=TEXT   answer the login with the error 15 carrying TEXT
  chunk=N           update chunk size in bytes (default 1024)
  chunkdelay=S      seconds between update messages (default 0.05)
  badchunk=1        one update chunk claims more bytes than it carries
  forceupdate=1     send every resource even when the store has them
  version=N         the first resource's version (default 2; each later
                    resource has the next number)
  ping=1            after the ready notice, send the region PING; the
                    region's method answers with the notice REPORT
  upgrade=FILE      after the avatar login send a program upgrade: FILE as
                    PATCHRUN.EXE and upgradedat=TEXT as PATCHRUN.DAT
  friend=0|1        the second avatar greets the user after the ready
                    notice and whispers once (default 0; run.sh sets 1)
  frienddelay=S     seconds before the greeting (default 0.5); the whisper
                    follows as long again after it

Chat: a SAY (noid 0, 300) from the user's avatar comes back as SHOW (301)
to that avatar, whose method puts up the balloon. A page (109) is echoed as
a whisper balloon of the user's avatar; a page to the second avatar is
answered with a whisper of its own. peer.state["says"] and
peer.state["pages"] collect what arrived.
"""

import os
import sys

_here = os.path.dirname(os.path.abspath(globals().get("__file__") or "tools/demoworld/scenario.py"))
if _here not in sys.path:
    sys.path.insert(0, _here)

import demoworld as dw  # noqa: E402


def _arg(peer, key, default=None):
    return peer.args.get(key, default)


def _int(peer, key, default):
    value = peer.args.get(key)
    if value is None or value == "":
        return default
    return int(value, 0)


def _play(peer, frames, delay):
    """Sends (noid, number, payload) frames in order, delay seconds apart."""
    while frames:
        noid, number, payload = frames.pop(0)
        peer.send(noid, number, payload)
        if delay > 0 and frames:
            peer.after(delay, lambda p, rest=frames: _play(p, rest, delay))
            return


def _update_frames(peer, login):
    resources = dw.world_resources(_int(peer, "version", dw.BASE_VERSION))
    # What the store lacks: every resource newer than the version it reports.
    if not _int(peer, "forceupdate", 0):
        resources = [r for r in resources if r.version > login["dbversion"]]
    if not resources:
        peer.state["update"] = "none"
        return [(dw.NOID_SESSION, dw.MSG_UPDATE_START, dw.update_start(0, 0)),
                (dw.NOID_SESSION, dw.MSG_UPDATE_END, b"")]
    chunk = max(1, _int(peer, "chunk", 1024))
    frames = [(dw.NOID_SESSION, dw.MSG_UPDATE_START,
               dw.update_start(len(resources), sum(len(r.data) for r in resources)))]
    for r in resources:
        for payload in dw.update_chunks(r, chunk):
            frames.append((dw.NOID_SESSION, dw.MSG_UPDATE_CHUNK, payload))
    if _int(peer, "badchunk", 0):
        # The chunk says it carries more bytes than the message holds.
        r = resources[-1]
        lie = dw.update_chunk(r.id, r.version, len(r.data), r.data[:8], data_size=len(r.data) + 4096)
        frames.insert(len(frames) // 2, (dw.NOID_SESSION, dw.MSG_UPDATE_CHUNK, lie))
    frames.append((dw.NOID_SESSION, dw.MSG_UPDATE_END, b""))
    peer.state["update"] = "full"
    return frames


def _upgrade_frames(peer):
    with open(_arg(peer, "upgrade"), "rb") as f:
        exe = f.read()
    dat = dw.text(_arg(peer, "upgradedat", "demo"))
    chunk = max(1, _int(peer, "chunk", 4096))
    frames = [(dw.NOID_SESSION, dw.MSG_UPGRADE_START, dw.upgrade_start(2, len(exe) + len(dat)))]
    for number, data in ((0, exe), (1, dat)):
        for payload in dw.upgrade_chunks(number, data, chunk):
            frames.append((dw.NOID_SESSION, dw.MSG_UPGRADE_CHUNK, payload))
    frames.append((dw.NOID_SESSION, dw.MSG_UPGRADE_END, b""))
    return frames


def _login(peer, payload):
    login = dw.parse_login(payload)
    if login is None:
        peer.state["bad_login"] = payload
        peer.close()
        return
    peer.state["login"] = login
    error = _arg(peer, "loginerror")
    if error is not None:
        peer.send(dw.NOID_SESSION, dw.MSG_LOGIN_ERROR, dw.login_error(error))
        return
    seconds = _int(peer, "keepalive", 0)
    if seconds:
        peer.send(dw.NOID_SESSION, dw.MSG_KEEPALIVE_INTERVAL, dw.keepalive_interval(seconds))
    names = _arg(peer, "avatars", "tester").split(",")
    slots = _int(peer, "slots", len(names))
    reply = dw.login_reply(names, new_avatar=_int(peer, "newavatar", 0), slots=slots,
                           logged_in=_int(peer, "loggedin", 0))
    peer.send(dw.NOID_SESSION, dw.MSG_LOGIN_REPLY, reply)


def _avatar_login(peer, payload):
    avatar = dw.parse_avatar_login(payload)
    if avatar is None:
        peer.state["bad_avatar_login"] = payload
        peer.close()
        return
    peer.state["avatar"] = avatar
    delay = float(_arg(peer, "chunkdelay", "0.05"))
    if _arg(peer, "upgrade"):
        _play(peer, _upgrade_frames(peer), delay)
        return
    name = avatar["avatarname"].decode("cp949", "replace") or "새 아바타"
    frames = _update_frames(peer, peer.state["login"])
    frames.append((dw.NOID_REGION, dw.MSG_REGION_NEW, b""))
    frames.append((dw.NOID_REGION, dw.MSG_REGION_HERE_IS, dw.region_message(name)))
    _play(peer, frames, delay)


def _friend_says(peer, mode, line):
    peer.send(dw.FRIEND_NOID, dw.MSG_SHOW, dw.show_line(dw.FRIEND_NOID, mode, dw.escape(line)))


def _greet(peer):
    if not _int(peer, "friend", 0):
        return
    delay = float(_arg(peer, "frienddelay", "0.5"))

    def greeting(p):
        _friend_says(p, dw.CHAT_SPEAK, dw.FRIEND_GREETING)
        p.after(delay, lambda q: _friend_says(q, dw.CHAT_WHISPER, dw.FRIEND_WHISPER))

    peer.after(delay, greeting)


def _say(peer, payload):
    said = dw.parse_say(payload)
    if said is None:
        return
    mode, line = said
    peer.state.setdefault("says", []).append((mode, line))
    speaker = peer.state.get("speaker", dw.AVATAR_NOID)
    peer.send(speaker, dw.MSG_SHOW, dw.show_line(speaker, mode, line))


def _page(peer, payload):
    page = dw.parse_page(payload)
    if page is None:
        return
    personal, target, line = page
    peer.state.setdefault("pages", []).append((personal, target, line))
    speaker = peer.state.get("speaker", dw.AVATAR_NOID)
    peer.send(speaker, dw.MSG_SHOW, dw.show_line(speaker, dw.CHAT_WHISPER, line))
    if target == dw.text(dw.FRIEND_NAME):
        peer.after(0.2, lambda p: _friend_says(p, dw.CHAT_WHISPER, dw.FRIEND_ANSWER))


def on_connect(peer):
    peer.state.setdefault("frames", [])


def on_frame(peer, noid, number, payload):
    peer.state.setdefault("frames", []).append((noid, number))
    if noid == dw.NOID_REGION and number == dw.MSG_SAY:
        _say(peer, payload)
    elif noid == dw.NOID_REGION and number == dw.MSG_PAGE:
        _page(peer, payload)
    if noid != dw.NOID_SESSION:
        return
    if number == dw.MSG_LOGIN:
        _login(peer, payload)
    elif number == dw.MSG_AVATAR_LOGIN:
        _avatar_login(peer, payload)
    elif number == dw.MSG_READY:
        peer.state["ready"] = True
        _greet(peer)
        if _int(peer, "ping", 0):
            peer.send(dw.NOID_REGION, dw.MSG_PING, dw.be16(1))


def on_close(peer):
    pass
