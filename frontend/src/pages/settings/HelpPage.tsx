import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { HELP_SECTIONS, HelpSectionBody, type HelpSectionId, isHelpSectionId } from '../../components/settings/helpSections';
import { cn } from '../../lib/utils';

const DEEP_LINK_DELAY_MS = 100;

export function HelpPage() {
  const { t } = useTranslation('settings');
  const [params] = useSearchParams();
  const wanted = params.get('section');
  const columnRef = useRef<HTMLDivElement>(null);
  const sectionRefs = useRef(new Map<HelpSectionId, HTMLElement>());
  const [active, setActive] = useState<HelpSectionId>(HELP_SECTIONS[0].id);
  // Where a scroll we started is heading: the sections it passes on the way do not take the highlight.
  const target = useRef<{ top: number; distance: number } | null>(null);

  // The entry of the first section that crosses the band from 20 % to 40 % of the column's height.
  const followScroll = useCallback(() => {
    const column = columnRef.current;
    if (!column) return;
    if (target.current !== null) {
      const end = Math.min(target.current.top, column.scrollHeight - column.clientHeight);
      const distance = Math.abs(column.scrollTop - end);
      // On its way: keep the clicked entry. Arrived, or sent elsewhere: follow the column again.
      if (distance > 1 && distance <= target.current.distance) {
        target.current.distance = distance;
        return;
      }
      target.current = null;
    }
    const box = column.getBoundingClientRect();
    const bandTop = box.top + box.height * 0.2;
    const bandBottom = box.top + box.height * 0.4;
    for (const { id } of HELP_SECTIONS) {
      const rect = sectionRefs.current.get(id)?.getBoundingClientRect();
      if (rect && rect.top <= bandBottom && rect.bottom >= bandTop) {
        setActive(id);
        return;
      }
    }
  }, []);

  const scrollToSection = useCallback((id: HelpSectionId) => {
    const column = columnRef.current;
    const section = sectionRefs.current.get(id);
    if (!column || !section) return;
    setActive(id);
    const top = Math.max(0, section.offsetTop - 24);
    const distance = Math.abs(column.scrollTop - top);
    target.current = distance > 1 ? { top, distance } : null;
    column.scrollTo({ top, behavior: 'smooth' });
  }, []);

  // The user taking over the scroll ends ours.
  const release = useCallback(() => {
    target.current = null;
  }, []);

  useEffect(() => {
    if (!isHelpSectionId(wanted)) return;
    const timer = setTimeout(() => scrollToSection(wanted), DEEP_LINK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [wanted, scrollToSection]);

  return (
    <div className="flex h-full min-h-0">
      <nav
        aria-label={t('help.title')}
        className="w-48 shrink-0 overflow-y-auto border-r border-slate-200 px-3 py-6 dark:border-slate-800"
      >
        <h1 className="mb-3 px-3 text-base font-semibold text-slate-900 dark:text-slate-100">{t('help.title')}</h1>
        <ul className="space-y-0.5">
          {HELP_SECTIONS.map(({ id, icon: Icon, label }) => (
            <li key={id}>
              <button
                type="button"
                data-section={id}
                aria-current={active === id ? 'location' : undefined}
                onClick={() => scrollToSection(id)}
                className={cn(
                  'flex w-full items-center gap-2 rounded-md px-3 py-2 text-left text-sm transition-colors',
                  active === id
                    ? 'bg-blue-50 font-medium text-blue-700 dark:bg-blue-900/40 dark:text-blue-200'
                    : 'text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800',
                )}
              >
                <Icon aria-hidden className="h-4 w-4 shrink-0" />
                <span className="min-w-0 break-words leading-snug">{t(label)}</span>
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div
        ref={columnRef}
        onScroll={followScroll}
        onWheel={release}
        onPointerDown={release}
        onTouchStart={release}
        onKeyDown={release}
        data-testid="help-column"
        className="relative min-w-0 flex-1 overflow-y-auto"
      >
        <div className="mx-auto max-w-3xl space-y-6 p-6">
          {HELP_SECTIONS.map(({ id, icon }) => (
            <section
              key={id}
              id={id}
              ref={(el) => {
                if (el) sectionRefs.current.set(id, el);
                else sectionRefs.current.delete(id);
              }}
              className="scroll-mt-6 rounded-xl border border-slate-200 bg-white p-6 shadow-sm dark:border-slate-700 dark:bg-slate-800/60"
            >
              <HelpSectionBody id={id} icon={icon} />
            </section>
          ))}
          {/* Room below the last section, so every section can scroll up to the top of the column. */}
          <div aria-hidden className="h-[50vh]" />
        </div>
      </div>
    </div>
  );
}
