import { Search } from 'lucide-react';
import { useTranslation } from 'react-i18next';

// The header's search field; searching itself comes with the search work.
export function SearchBox() {
  const { t } = useTranslation('search');
  return (
    <div className="relative w-full max-w-md">
      <Search className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-slate-400" />
      <input
        type="search"
        placeholder={t('placeholder')}
        aria-label={t('placeholder')}
        className="h-9 w-full rounded-md border border-slate-200 bg-slate-50 pl-9 pr-3 text-sm text-slate-900 outline-none focus:border-blue-500 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-100"
      />
    </div>
  );
}
