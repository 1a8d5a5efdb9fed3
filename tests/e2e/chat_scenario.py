"""The demo world's scenario with what the chat test needs beyond it: the
user's rank is 1000 and the region names the helpers, so that the help
menu's paging works; and the first page to the second avatar is answered
by a page of its own as well (region notice 110), which makes it the last
whisper sender.

    worldsrv.py --scenario tests/e2e/chat_scenario.py [--set key=value ...]

takes the demo scenario's --set keys.
"""

import os
import runpy
import sys

_demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demoworld")
if _demo not in sys.path:
    sys.path.insert(0, _demo)

import demoworld as dw  # noqa: E402

MSG_REGION_PAGE = 110
# The region's help texts at offsets 0, 32 and 64: the help helper, the
# acolyte and the oracle.
HELP_HELPER, ACOLYTE, ORACLE = "도우미", "어코", "오라"
PERM_LEVEL = 1000
PAGE_TEXT = "스크레치 해 보세요"

# The page notice's layout joins the world's message layouts.
dw.MESSAGE_LAYOUTS.setdefault(MSG_REGION_PAGE, "b u2 kind; b u2 ignorable; b s sender; b s text;;")


def _region_message(avatar_name):
    return dw.region_here_is(dw.region_objects(avatar_name), dw.AVATAR_NOID,
                             help_texts=(HELP_HELPER, ACOLYTE, ORACLE), perm_level=PERM_LEVEL)


dw.region_message = _region_message

_base = runpy.run_path(os.path.join(_demo, "scenario.py"))


def page_notice(sender, line):
    """Region notice 110: u16 kind (1: ESP), u16 ignorable, sender, text."""
    return dw.be16(1) + dw.be16(0) + dw.text(sender) + b"\0" + dw.text(line) + b"\0"


def on_connect(peer):
    _base["on_connect"](peer)


def on_frame(peer, noid, number, payload):
    _base["on_frame"](peer, noid, number, payload)
    page = dw.parse_page(payload) if (noid, number) == (dw.NOID_REGION, dw.MSG_PAGE) else None
    if page and page[1] == dw.text(dw.FRIEND_NAME) and not peer.state.get("paged_back"):
        peer.state["paged_back"] = True
        peer.after(0.3, lambda p: p.send(dw.NOID_REGION, MSG_REGION_PAGE, page_notice(dw.FRIEND_NAME, PAGE_TEXT)))


def on_close(peer):
    _base["on_close"](peer)
