; Nothing refers to this module, so the link drops it.
        global never

        section text
never:  ret
