#!/usr/bin/python3
"""test_busy_close's click on the title bar's close button, under metacity."""

from test_busy_close import close_button, run

if __name__ == '__main__':
    run('busy_close_metacity', ['metacity'], (close_button,))
