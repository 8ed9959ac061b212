#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the korvex-config developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: discover
short_description: Find the KORVEX devices on the managed host's segment
description:
  - Searches the segment of I(card) by broadcast with C(korvex discover) and returns every
    device that answered.
  - Changes nothing, so it runs in check mode as it does otherwise.
version_added: 1.0.0
author: the korvex-config developers
options:
  timeout:
    description:
      - Listen at most this many milliseconds (korvex's default, and most, is 5000).
    type: int
  settle:
    description:
      - End the search this many milliseconds after the last answer (korvex's default is
        1000; 0 waits the whole I(timeout)).
    type: int
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - korvex.devices.common
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  platform:
    platforms: posix
'''

EXAMPLES = r'''
- name: Find the devices on the plant's segment
  korvex.devices.discover:
    card: 192.168.0.10
  register: found

- name: Show where each device answers
  ansible.builtin.debug:
    msg: "{{ found.devices | map(attribute='ip') | list }}"
'''

RETURN = r'''
devices:
  description:
    - Every device that answered, as C(korvex discover --json) lists them (sorted by MAC by a
      current korvex). Empty when none answered.
  returned: success
  type: list
  elements: dict
  contains:
    mac:
      description: MAC address, as 00-1A-2B-3C-4D-5E.
      type: str
    ip:
      description: The address the device answered with.
      type: str
    mask:
      description: Its subnet mask.
      type: str
    gateway:
      description: Its gateway.
      type: str
    shared:
      description: True when several devices answered with this address (current korvex).
      type: bool
  sample:
    - mac: 00-1A-2B-3C-4D-5E
      ip: 192.168.0.1
      mask: 255.255.255.0
      gateway: 0.0.0.0
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.korvex.devices.plugins.module_utils.korvex import (
    COMMON_ARGUMENT_SPEC, Korvex)


def main():
    argument_spec = dict(COMMON_ARGUMENT_SPEC)
    argument_spec.update(timeout=dict(type='int'), settle=dict(type='int'))
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    korvex = Korvex(module)
    arguments = []
    for option in ('timeout', 'settle'):
        if module.params[option] is not None:
            arguments += ['--' + option, module.params[option]]
    devices = korvex.discover(arguments)
    if devices is None:
        module.warn('no device answered the search on %s' % module.params['card'])
        module.exit_json(changed=False, devices=[])
    module.exit_json(changed=False, devices=devices)


if __name__ == '__main__':
    main()
