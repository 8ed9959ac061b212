# -*- coding: utf-8 -*-
# Copyright (c) 2026 the korvex-config developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The options every module of this collection shares.
    DOCUMENTATION = r'''
options:
  card:
    description:
      - The managed host's network card on the devices' segment, as C(korvex --card) takes it
        (its IPv4 address, its number in C(korvex cards), or, with a korvex that knows them,
        its interface name).
      - korvex uses UDP port 65000 on this card's address; a running korvex-config on the
        same address makes the task fail.
    type: str
    required: true
  executable:
    description:
      - The korvex program on the managed host, a name looked up in C(PATH) or a path.
    type: str
    default: korvex
requirements:
  - korvex (from korvex-config) on the managed host
notes:
  - A search is a broadcast and reaches one LAN segment only, so the managed host must
    have a card on the devices' segment.
  - korvex's results are read from its C(--json) output; its exit status says what failed
    (2 bad input, nothing sent; 3 no reply, or a device not found or not done; 4 UDP port
    65000 taken; 5 the device refused the login).
'''
