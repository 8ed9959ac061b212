#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the korvex-config developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Read the network settings and firmware of one KORVEX device
description:
  - Asks the device at I(address) for its settings with C(korvex get) and returns them with
    its firmware version. Changes nothing, so it runs in check mode as it does otherwise.
  - The task fails, naming the address, when the device does not answer.
version_added: 1.0.0
author: the korvex-config developers
options:
  address:
    description:
      - The device's IP address, reachable from I(card).
    type: str
    required: true
  password:
    description:
      - The device's password (6 to 12 letters and digits), for a device or a korvex that asks
        for a login before the settings are read.
      - It goes to korvex through its environment (C(KORVEX_PASSWORD)), never on its command
        line, and is kept out of the task's output and logs.
    type: str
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
- name: Read what the controller answers with
  korvex.devices.settings:
    card: 192.168.0.10
    address: 192.168.0.101
    password: "{{ vault_korvex_password }}"
  register: controller

- name: Check its firmware
  ansible.builtin.assert:
    that: controller.firmware is version('12.23', '>=')
'''

RETURN = r'''
settings:
  description: The settings the device reported.
  returned: success
  type: dict
  contains:
    mac:
      description: MAC address, as 00-1A-2B-3C-4D-5E.
      type: str
    ip:
      description: Address.
      type: str
    mask:
      description: Subnet mask.
      type: str
    gateway:
      description: Gateway.
      type: str
  sample: {mac: 00-1A-2B-3C-4D-5E, ip: 192.168.0.101, mask: 255.255.255.0, gateway: 192.168.0.254}
firmware:
  description: The firmware version, MAJOR.MINOR.
  returned: success
  type: str
  sample: '12.23'
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.korvex.devices.plugins.module_utils.korvex import (
    COMMON_ARGUMENT_SPEC, Korvex, settings_of)


def main():
    argument_spec = dict(COMMON_ARGUMENT_SPEC)
    argument_spec.update(
        address=dict(type='str', required=True),
        password=dict(type='str', no_log=True),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    korvex = Korvex(module)
    environ = {}
    if module.params['password'] is not None:
        environ['KORVEX_PASSWORD'] = module.params['password']
    rc, device, error = korvex.run('get', [module.params['address']], environ=environ)
    if rc != 0 or not isinstance(device, dict):
        korvex.fail('get %s' % module.params['address'], rc, error, changed=False)
    settings = dict(mac=device.get('mac'), **settings_of(device))
    firmware = device.get('firmware')
    module.exit_json(changed=False, settings=settings,
                     firmware=None if firmware is None else str(firmware))


if __name__ == '__main__':
    main()
